#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dbnative {

// One method call of a shell statement; its arguments as extended JSON texts.
struct ShellCall {
    std::string name;
    std::vector<std::string> args;
};

// A mongo shell statement: "show dbs", "use sales", db.method(...), or
// db.collection.method(...) with cursor modifiers after it (.sort(...).limit(...)).
struct ShellStatement {
    enum class Kind { Show, Use, Database, Collection };
    Kind kind = Kind::Database;
    std::string word;                    // show's subject, use's database
    std::optional<std::string> database; // db.getSiblingDB("x")
    std::string collection;
    std::vector<ShellCall> calls;
};

// Throws EngineError on text it cannot read. Leading comments (the query tag) are skipped.
ShellStatement parseShellStatement(const std::string &text);

} // namespace dbnative
