// libFuzzer entry for libdbnative's text readers: the mongo shell statement reader and the
// MySQL and URI connection strings. Any input must give a statement or an EngineError.
#include "dsn.h"
#include "engine.h"
#include "mongo_shell.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        dbnative::parseShellStatement(text);
    } catch (const dbnative::EngineError &) {
    }
    try {
        dbnative::parseMysqlDsn(text);
    } catch (const dbnative::EngineError &) {
    }
    try {
        dbnative::parseUri(text);
    } catch (const dbnative::EngineError &) {
    }
    return 0;
}
