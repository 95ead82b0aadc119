#include "dsn.h"

#include "engine.h"

#include <algorithm>
#include <cctype>

namespace dbnative {
namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int parsePort(const std::string &text)
{
    if (text.empty() || text.size() > 5)
        throw EngineError("Invalid port in connection string.");
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            throw EngineError("Invalid port in connection string.");
    const int port = std::stoi(text);
    if (port < 1 || port > 65535)
        throw EngineError("Invalid port in connection string.");
    return port;
}

} // namespace

std::string percentDecode(const std::string &text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

std::string Uri::queryValue(const std::string &key, const std::string &fallback) const
{
    for (const auto &[name, value] : query)
        if (name == key)
            return value;
    return fallback;
}

Uri parseUri(const std::string &text)
{
    Uri uri;
    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos)
        throw EngineError("The connection string is not a URI.");
    uri.scheme = text.substr(0, schemeEnd);
    std::string rest = text.substr(schemeEnd + 3);
    const size_t queryStart = rest.find('?');
    if (queryStart != std::string::npos) {
        const std::string query = rest.substr(queryStart + 1);
        rest.resize(queryStart);
        size_t start = 0;
        while (start <= query.size()) {
            size_t end = query.find('&', start);
            if (end == std::string::npos)
                end = query.size();
            const std::string part = query.substr(start, end - start);
            if (!part.empty()) {
                const size_t eq = part.find('=');
                uri.query.emplace_back(percentDecode(part.substr(0, eq), true),
                                       eq == std::string::npos ? std::string() : percentDecode(part.substr(eq + 1), true));
            }
            start = end + 1;
        }
    }
    const size_t pathStart = rest.find('/');
    if (pathStart != std::string::npos) {
        uri.path = percentDecode(rest.substr(pathStart + 1));
        rest.resize(pathStart);
    }
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        uri.hasUserInfo = true;
        const std::string info = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const size_t colon = info.find(':');
        uri.user = percentDecode(info.substr(0, colon));
        if (colon != std::string::npos)
            uri.password = percentDecode(info.substr(colon + 1));
    }
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            throw EngineError("Invalid host in connection string.");
        uri.host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                throw EngineError("Invalid host in connection string.");
            uri.port = parsePort(rest.substr(1));
        }
    } else {
        const size_t colon = rest.rfind(':');
        uri.host = percentDecode(rest.substr(0, colon));
        if (colon != std::string::npos)
            uri.port = parsePort(rest.substr(colon + 1));
    }
    return uri;
}

MysqlDsn parseMysqlDsn(const std::string &text)
{
    MysqlDsn dsn;
    const size_t userEnd = text.find(':');
    const size_t tcp = text.rfind("@tcp(");
    if (userEnd == std::string::npos || tcp == std::string::npos || tcp < userEnd)
        throw EngineError("The MySQL connection string is malformed.");
    dsn.user = text.substr(0, userEnd);
    dsn.password = text.substr(userEnd + 1, tcp - userEnd - 1);
    const size_t addressStart = tcp + 5;
    const size_t addressEnd = text.find(")/", addressStart);
    if (addressEnd == std::string::npos)
        throw EngineError("The MySQL connection string is malformed.");
    const std::string address = text.substr(addressStart, addressEnd - addressStart);
    dsn.database = text.substr(addressEnd + 2);
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        throw EngineError("The MySQL connection string has no port.");
    dsn.host = address.substr(0, colon);
    dsn.port = parsePort(address.substr(colon + 1));
    if (dsn.host.empty())
        throw EngineError("The MySQL connection string has no host.");
    return dsn;
}

namespace {

bool isTrueText(std::string value)
{
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "true" || value == "yes" || value == "1";
}

} // namespace

MssqlLogin parseMssqlDsn(const std::string &text)
{
    const Uri uri = parseUri(text);
    if (uri.scheme != "sqlserver")
        throw EngineError("The SQL Server connection string must start with sqlserver://.");
    if (uri.host.empty())
        throw EngineError("The SQL Server connection string has no host.");
    MssqlLogin login;
    login.user = uri.user;
    login.password = uri.password;
    login.database = uri.queryValue("database", "master");
    login.encrypt = isTrueText(uri.queryValue("encrypt", "true"));
    if (login.encrypt && !isTrueText(uri.queryValue("trustServerCertificate", "false")))
        throw EngineError("This build cannot verify the SQL Server certificate: trust the server certificate "
                          "or turn encryption off.");
    login.server = (uri.host.find(':') != std::string::npos ? "[" + uri.host + "]" : uri.host) + ":"
        + std::to_string(uri.port ? uri.port : 1433);
    return login;
}

} // namespace dbnative
