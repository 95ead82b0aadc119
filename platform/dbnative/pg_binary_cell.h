#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <string>
#include <vector>

namespace dbnative {

class ResultWriter;

enum PgOid : Oid {
    kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kJson = 114,
    kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
    kTimestampTz = 1184, kInterval = 1186, kTimeTz = 1266, kNumeric = 1700, kJsonb = 3802,
};

// What the server's text of a value depends on, as the session has it now.
struct PgTextSettings {
    int extraFloatDigits = 1;
    bool isoDates = false;
    bool utc = false;
};

// Whether every column's binary value can be written as the text the server would send
// under these settings (the server's output functions are much of a large result's cost).
bool pgBinaryReadable(const std::vector<Oid> &types, const PgTextSettings &settings);

// One binary cell as the cell its text form gives; throws EngineError for a malformed one.
// scratch holds a long text on the way (its room is kept from cell to cell).
void writePgBinaryCell(Oid type, const char *data, size_t length, const PgTextSettings &settings, std::string &scratch,
                       ResultWriter &out);

} // namespace dbnative
