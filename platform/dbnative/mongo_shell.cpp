// Reads the mongo shell texts the workspace sends: relaxed JavaScript literals (unquoted
// keys, single quotes, ObjectId(...), ISODate(...), /regex/) become extended JSON.
#include "mongo_shell.h"

#include "engine.h"
#include "json_text.h"

#include <cctype>

namespace dbnative {
namespace {

// A recursive-descent reader over one statement. statement() walks the chain of names and calls
// after db, while arguments() and value() turn literals into JSON text; they share _at, the
// position of the next unread character, and move it forward. There is no backtracking: a mismatch
// ends in an EngineError.
class ShellReader {
public:
    explicit ShellReader(const std::string &text) : _text(text) {}

    ShellStatement statement()
    {
        skipBlank();
        ShellStatement result;
        const std::string first = identifier();
        if (first == "show" || first == "use") {
            result.kind = first == "show" ? ShellStatement::Kind::Show : ShellStatement::Kind::Use;
            skipBlank();
            // word() takes names that aren't identifiers, such as my-db. Quotes allow names with
            // blanks or semicolons in them.
            result.word = peek() == '"' || peek() == '\'' ? stringLiteral() : word();
            if (result.word.empty())
                fail("A name must follow " + first + ".");
            finish();
            return result;
        }
        if (first != "db")
            fail("Statements start with db, show or use.");
        // While kind is Database and no call has been stored, the chain is still choosing its
        // target, which a bracket, a property, getSiblingDB or getCollection can change. For
        // db.getSiblingDB("x").getCollection("y").find({}) this sets database to x, then
        // collection to y, and leaves find as the only entry in calls.
        while (true) {
            skipBlank();
            if (peek() == '[' && result.kind == ShellStatement::Kind::Database && result.calls.empty()) {
                ++_at;
                skipBlank();
                result.collection = stringLiteral();
                skipBlank();
                expect(']');
                result.kind = ShellStatement::Kind::Collection;
                continue;
            }
            if (peek() != '.')
                break;
            ++_at;
            skipBlank();
            const std::string name = identifier();
            if (name.empty())
                fail("A name must follow \".\".");
            skipBlank();
            // A name without parentheses is the collection, and only one may appear: db.a.b.find()
            // fails at b, so a dotted collection name needs db["a.b"] or getCollection("a.b").
            if (peek() != '(') {
                if (result.kind != ShellStatement::Kind::Database || !result.calls.empty())
                    fail("Unexpected property " + name + ".");
                result.collection = name;
                result.kind = ShellStatement::Kind::Collection;
                continue;
            }
            ShellCall call{name, arguments()};
            if (result.kind == ShellStatement::Kind::Database && result.calls.empty() && name == "getSiblingDB") {
                // kind stays Database, so a collection or a database method can still follow.
                result.database = textArgument(call);
                continue;
            }
            if (result.kind == ShellStatement::Kind::Database && result.calls.empty() && name == "getCollection") {
                result.collection = textArgument(call);
                result.kind = ShellStatement::Kind::Collection;
                continue;
            }
            result.calls.push_back(std::move(call));
        }
        // The engine takes calls.front() without a test of its own and relies on this check.
        if (result.calls.empty())
            fail("The statement calls no method.");
        finish();
        return result;
    }

private:
    [[noreturn]] void fail(const std::string &message) { throw EngineError(message); }

    // Gives '\0' at the end of the text, so callers can compare characters without a bounds check
    // of their own.
    char peek() const { return _at < _text.size() ? _text[_at] : '\0'; }

    void expect(char c)
    {
        skipBlank();
        if (peek() != c)
            fail(std::string("Expected \"") + c + "\".");
        ++_at;
    }

    // Treats both comment styles as blanks; an unclosed block comment runs to the end of the text.
    // Since value() skips blanks first, a slash it then sees can only begin a regular expression.
    void skipBlank()
    {
        while (_at < _text.size()) {
            const char c = _text[_at];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++_at;
            } else if (c == '/' && _at + 1 < _text.size() && _text[_at + 1] == '/') {
                while (_at < _text.size() && _text[_at] != '\n')
                    ++_at;
            } else if (c == '/' && _at + 1 < _text.size() && _text[_at + 1] == '*') {
                const size_t end = _text.find("*/", _at + 2);
                _at = end == std::string::npos ? _text.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // Lets blanks and semicolons trail but refuses a second statement: "show dbs; db.items.drop()"
    // fails as a whole instead of running in part.
    void finish()
    {
        skipBlank();
        while (peek() == ';') {
            ++_at;
            skipBlank();
        }
        if (_at != _text.size())
            fail("Unexpected text after the statement.");
    }

    static bool identifierChar(char c, bool first)
    {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'
            || (!first && std::isdigit(static_cast<unsigned char>(c)));
    }

    // Returns an empty string and leaves _at in place when the next character can't start a name;
    // callers test for that.
    std::string identifier()
    {
        const size_t start = _at;
        while (_at < _text.size() && identifierChar(_text[_at], _at == start))
            ++_at;
        return _text.substr(start, _at - start);
    }

    // A bare word of show/use: anything up to blank or ";".
    std::string word()
    {
        const size_t start = _at;
        while (_at < _text.size() && !std::isspace(static_cast<unsigned char>(_text[_at])) && _text[_at] != ';')
            ++_at;
        return _text.substr(start, _at - start);
    }

    // Decodes the literal to raw bytes. value() quotes the result again with appendJsonString, so
    // 'it\'s' ends up as "it's".
    std::string stringLiteral()
    {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            fail("Expected a quoted text.");
        ++_at;
        std::string out;
        while (true) {
            if (_at >= _text.size())
                fail("A quoted text is not closed.");
            const char c = _text[_at++];
            if (c == quote)
                return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (_at >= _text.size())
                fail("A quoted text is not closed.");
            const char escaped = _text[_at++];
            switch (escaped) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case '0': out.push_back('\0'); break;
            case 'u': {
                unsigned code = 0;
                // Reads four hexadecimal digits as code * 16 + digit. Setting bit 0x20 turns a
                // letter into lower case, so F and f both give 15. Past the end of the text h is
                // '\0', which fails the digit test.
                for (int digit = 0; digit < 4; ++digit, ++_at) {
                    const char h = _at < _text.size() ? _text[_at] : '\0';
                    if (!std::isxdigit(static_cast<unsigned char>(h)))
                        fail("Bad \\u escape.");
                    code = code * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                appendUtf8(out, code);
                break;
            }
            // Covers quotes, backslash and slash, which stand for themselves.
            default: out.push_back(escaped); break;
            }
        }
    }

    // Needs at most three bytes, since four hexadecimal digits reach no further than 0xFFFF. 0xE9
    // takes two, 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9; 0x20AC takes three, E2 82 AC.
    static void appendUtf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Returns the arguments as JSON texts, so find({a: 1}, {b: 1}) gives {"a":1} and {"b":1}. None
    // of the texts is empty or starts with a blank, which the code that looks at their first
    // character relies on. A comma before the closing parenthesis is accepted.
    std::vector<std::string> arguments()
    {
        expect('(');
        std::vector<std::string> args;
        skipBlank();
        if (peek() == ')') {
            ++_at;
            return args;
        }
        while (true) {
            args.push_back(value(0));
            skipBlank();
            if (peek() == ',') {
                ++_at;
                skipBlank();
                if (peek() == ')') {
                    ++_at;
                    return args;
                }
                continue;
            }
            expect(')');
            return args;
        }
    }

    static std::string textArgument(const ShellCall &call)
    {
        // The argument is a JSON string literal: its inside, unescaped by the JSON reader later.
        if (call.args.size() != 1 || call.args[0].size() < 2 || call.args[0].front() != '"')
            throw EngineError(call.name + " takes one quoted name.");
        std::string inner;
        const std::string &arg = call.args[0];
        // Walks the text between the outer quotes and undoes the escapes on the spot: \n, \t and
        // \r become control characters, while an escaped quote or backslash gives the character
        // itself.
        for (size_t i = 1; i + 1 < arg.size(); ++i) {
            if (arg[i] == '\\' && i + 2 < arg.size()) {
                ++i;
                inner.push_back(arg[i] == 'n' ? '\n' : arg[i] == 't' ? '\t' : arg[i] == 'r' ? '\r' : arg[i]);
            } else {
                inner.push_back(arg[i]);
            }
        }
        return inner;
    }

    // One JavaScript literal as extended JSON.
    std::string value(int depth)
    {
        if (depth > 64)
            fail("The statement nests too deeply.");
        skipBlank();
        const char c = peek();
        std::string out;
        if (c == '{') {
            ++_at;
            out.push_back('{');
            bool first = true;
            while (true) {
                skipBlank();
                if (peek() == '}') {
                    ++_at;
                    break;
                }
                // The comma is written in front of each field but the first, so a trailing one, as
                // in {a: 1,}, never reaches the output, where JSON would refuse it. Arrays below
                // work the same way.
                if (!first)
                    out.push_back(',');
                first = false;
                std::string key;
                // JavaScript allows quoted, bare and numeric keys, while JSON wants them quoted:
                // {1: true} becomes {"1":true}.
                if (peek() == '"' || peek() == '\'')
                    key = stringLiteral();
                else if (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '-')
                    key = number();
                else
                    key = identifier();
                if (key.empty() && peek() != ':')
                    fail("Expected a field name.");
                appendJsonString(out, key);
                expect(':');
                out.push_back(':');
                out += value(depth + 1);
                skipBlank();
                if (peek() == ',') {
                    ++_at;
                    continue;
                }
                expect('}');
                break;
            }
            out.push_back('}');
            return out;
        }
        if (c == '[') {
            ++_at;
            out.push_back('[');
            bool first = true;
            while (true) {
                skipBlank();
                if (peek() == ']') {
                    ++_at;
                    break;
                }
                if (!first)
                    out.push_back(',');
                first = false;
                out += value(depth + 1);
                skipBlank();
                if (peek() == ',') {
                    ++_at;
                    continue;
                }
                expect(']');
                break;
            }
            out.push_back(']');
            return out;
        }
        if (c == '"' || c == '\'') {
            appendJsonString(out, stringLiteral());
            return out;
        }
        if (c == '/')
            return regex();
        if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c)))
            return number();
        std::string name = identifier();
        // The keyword changes nothing in the output: new ObjectId("...") and ObjectId("...") give
        // the same JSON.
        if (name == "new") {
            skipBlank();
            name = identifier();
        }
        if (name == "true" || name == "false" || name == "null")
            return name;
        if (name == "undefined")
            return "null";
        // JSON has no literals for these, so they go through the typed $numberDouble form.
        if (name == "Infinity" || name == "NaN")
            return "{\"$numberDouble\":\"" + name + "\"}";
        skipBlank();
        if (name.empty() || peek() != '(')
            fail(name.empty() ? "Unexpected character in the statement." : "Unknown name " + name + ".");
        const std::vector<std::string> args = arguments();
        // Extended JSON wants these values as strings, so a bare number gets quotes: NumberLong(5)
        // and NumberLong("5") both give {"$numberLong":"5"}.
        auto single = [&]() -> std::string {
            if (args.size() != 1)
                fail(name + " takes one argument.");
            const std::string &arg = args[0];
            return arg.front() == '"' ? arg : "\"" + arg + "\"";
        };
        if (name == "ObjectId") {
            if (args.empty())
                fail("ObjectId needs its hexadecimal text.");
            return "{\"$oid\":" + single() + "}";
        }
        if (name == "ISODate" || name == "Date")
            return args.empty() ? "{\"$date\":{\"$numberLong\":\"0\"}}" : "{\"$date\":" + single() + "}";
        if (name == "NumberLong")
            return "{\"$numberLong\":" + single() + "}";
        if (name == "NumberInt")
            return "{\"$numberInt\":" + single() + "}";
        if (name == "NumberDecimal")
            return "{\"$numberDecimal\":" + single() + "}";
        // Both parts stay bare numbers, unlike the quoted forms above: Timestamp(5, 1) gives
        // {"$timestamp":{"t":5,"i":1}}.
        if (name == "Timestamp" && args.size() == 2)
            return "{\"$timestamp\":{\"t\":" + args[0] + ",\"i\":" + args[1] + "}}";
        fail("Unknown function " + name + ".");
    }

    std::string number()
    {
        const size_t start = _at;
        if (peek() == '-' || peek() == '+')
            ++_at;
        // Takes in letters too, so 12abc is refused as one bad number rather than split into 12
        // and stray text. Past the first character, a sign is taken only right after e or E, as in
        // 1e-5.
        while (_at < _text.size()
               && (std::isalnum(static_cast<unsigned char>(_text[_at])) || _text[_at] == '.'
                   || ((_text[_at] == '-' || _text[_at] == '+') && (_text[_at - 1] == 'e' || _text[_at - 1] == 'E'))))
            ++_at;
        std::string text = _text.substr(start, _at - start);
        if (!text.empty() && text[0] == '+')
            text.erase(0, 1);
        if (text.empty() || text == "-")
            fail("Expected a number.");
        for (char ch : text)
            if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-' && ch != '+' && ch != 'e' && ch != 'E')
                fail("Bad number " + text + ".");
        // JavaScript allows .5, -.5 and 5. but JSON doesn't; they become 0.5, -0.5 and 5.0.
        if (text[0] == '.' || (text[0] == '-' && text.size() > 1 && text[1] == '.'))
            text.insert(text[0] == '-' ? 1 : 0, "0");
        if (text.back() == '.')
            text.push_back('0');
        return text;
    }

    std::string regex()
    {
        ++_at;
        std::string pattern;
        // A slash inside square brackets doesn't end the pattern, so /[/]x/ has the pattern [/]x.
        bool inClass = false;
        while (true) {
            if (_at >= _text.size())
                fail("A regular expression is not closed.");
            const char c = _text[_at++];
            if (c == '\\' && _at < _text.size()) {
                // Both characters are kept, since the escape belongs to the pattern's own syntax;
                // appendJsonString later doubles the backslash for JSON.
                pattern.push_back(c);
                pattern.push_back(_text[_at++]);
                continue;
            }
            if (c == '[')
                inClass = true;
            else if (c == ']')
                inClass = false;
            else if (c == '/' && !inClass)
                break;
            pattern.push_back(c);
        }
        // The flags are the letters right after the closing slash; without them the options are an
        // empty text.
        const std::string options = identifier();
        std::string out = "{\"$regularExpression\":{\"pattern\":";
        appendJsonString(out, pattern);
        out += ",\"options\":";
        appendJsonString(out, options);
        out += "}}";
        return out;
    }

    // A reference and not a copy, so the text must outlive the reader, as it does in
    // parseShellStatement, where the reader lasts for one expression.
    const std::string &_text;
    size_t _at = 0;
};

} // namespace

ShellStatement parseShellStatement(const std::string &text)
{
    return ShellReader(text).statement();
}

} // namespace dbnative
