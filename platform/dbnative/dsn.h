#pragma once

#include <map>
#include <string>
#include <vector>

namespace dbnative {

// A URI of the form scheme://[user[:password]@]host[:port][/path][?query], decoded.
struct Uri {
    std::string scheme;
    bool hasUserInfo = false;
    std::string user;
    std::string password;
    std::string host; // without IPv6 brackets
    int port = 0;     // 0 when absent
    std::string path; // without the leading "/"
    std::vector<std::pair<std::string, std::string>> query;

    std::string queryValue(const std::string &key, const std::string &fallback) const;
};

// Throws EngineError on a malformed text.
Uri parseUri(const std::string &text);
std::string percentDecode(const std::string &text, bool plusIsSpace = false);

// user:password@tcp(host:port)/database — the user runs to the first ":", the password to
// the last "@tcp(", host and port to the next ")/", the database is the rest; no options.
// (The app refuses a user name holding ":", which this reading cannot tell apart.)
struct MysqlDsn {
    std::string user;
    std::string password;
    std::string host;
    int port = 3306;
    std::string database;
};
MysqlDsn parseMysqlDsn(const std::string &text);

// sqlserver://user:password@host:port?database=..&encrypt=..&trustServerCertificate=..&tlsmin=..
// as FreeTDS's login: the server as "host:port" ("[v6]:port"), encryption on unless
// "encrypt" says false. Encryption with an untrusted certificate is refused: db-lib cannot
// verify it.
struct MssqlLogin {
    std::string user;
    std::string password;
    std::string database;
    std::string server;
    bool encrypt = true;
};
MssqlLogin parseMssqlDsn(const std::string &text);

} // namespace dbnative
