// PostgreSQL's binary values written as the text its output functions give: integers,
// floats (shortest digits, fixed between 1e-4 and 1e15, 1e6 for float4), numerics, ISO
// timestamps in UTC; text, JSON and bytea as they come.
#include "pg_binary_cell.h"

#include "engine.h"
#include "result_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace dbnative {
namespace {

// Reads 1 to 8 bytes, most significant first, into an unsigned number. They are copied to the end
// of a zeroed word and the word is byte-swapped, which needs a little-endian host: 01 02 lands in
// the last two bytes and comes out as 0x0102. Nothing is sign-extended, so callers narrow to the
// signed type themselves.
uint64_t bigEndian(const char *data, size_t bytes)
{
    uint64_t value = 0;
    std::memcpy(reinterpret_cast<char *>(&value) + 8 - bytes, data, bytes);
    return __builtin_bswap64(value);
}

int16_t int16At(const char *data)
{
    return int16_t(uint16_t(bigEndian(data, 2)));
}

// Checks a minimum only: bytes beyond it pass unnoticed. Callers run it before any fixed-width
// read, as bigEndian has no bounds of its own.
void need(size_t length, size_t bytes)
{
    if (length < bytes)
        throw EngineError("The server sent a malformed value.");
}

size_t copyText(const char *text, char *out)
{
    const size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
}

// Whether digits·10^k, a decimal of up to 17 digits, is exactly odd·2^twos.
bool equalsBinary(uint64_t digits, int k, uint64_t odd, int twos)
{
    using Wide = unsigned __int128;
    // Both sides are split into an odd part and a power of two, which are compared apart. digits
    // must not be 0, which has no odd part; floatChars returns for zero before it gets here.
    const int zeros = std::countr_zero(digits);
    // digits·5^k·2^(k + zeros) for k ≥ 0; for k < 0 compare digits with odd·5^-k·2^(twos - k).
    Wide mine = digits >> zeros;
    Wide theirs = odd;
    // Only one side grows, and the other stays below 2^64, so once the growing side passes that
    // they can't be equal. Stopping there also keeps the product within 128 bits.
    for (int fives = std::abs(k); fives > 0; --fives) {
        Wide &grows = k > 0 ? mine : theirs;
        grows *= 5;
        if (grows >> 64)
            return false;
    }
    // 2.5 against 5·2^-1: digits 25 and k -1 give 25 == 5·5, and twos 0 == -1 + 1.
    return mine == theirs && (k >= 0 ? k + zeros == twos : zeros == twos - k);
}

// Whether the decimal lies exactly halfway between the value and a neighbour: the server
// never takes such a one as the shortest, where to_chars does for an even mantissa.
template <typename Float>
bool halfway(Float value, uint64_t digits, int k)
{
    constexpr bool single = sizeof(Float) == 4;
    using Bits = std::conditional_t<single, uint32_t, uint64_t>;
    constexpr int fractionBits = single ? 23 : 52;
    constexpr int bias = single ? 150 : 1075;
    const Bits bits = std::bit_cast<Bits>(value);
    const uint64_t fraction = uint64_t(bits & ((Bits(1) << fractionBits) - 1));
    const int biased = int((bits >> fractionBits) & (single ? 0xff : 0x7ff));
    // The value is mantissa·2^exponent. A subnormal (biased 0) has no implied leading bit and
    // shares the exponent of the smallest normal numbers. The sign bit is ignored, so the caller
    // passes the absolute value.
    const uint64_t mantissa = biased ? fraction | uint64_t(1) << fractionBits : fraction;
    const int exponent = biased ? biased - bias : 1 - bias;
    // The halfway point above is mantissa + 1/2, written as an odd number times a power of two,
    // the form equalsBinary needs.
    if (equalsBinary(digits, k, 2 * mantissa + 1, exponent - 1))
        return true;
    // Below a power of two the neighbour is half as far.
    return fraction == 0 && biased > 1 ? equalsBinary(digits, k, 4 * mantissa - 1, exponent - 2)
                                       : equalsBinary(digits, k, 2 * mantissa - 1, exponent - 1);
}

// The shortest digits that read back as the value and lie strictly inside its neighbours'
// halfway points, and the power of ten of the first.
struct Decimal {
    char digits[24];
    int count = 0;
    int exponent = 0;
};

template <typename Float>
Decimal shortestDecimal(Float value)
{
    // Below 2^52 (float: 2^21) no halfway point has few enough digits to be the shortest.
    const bool mayTie = std::fabs(value) >= (sizeof(Float) == 4 ? 0x1p21 : 0x1p52);
    Decimal decimal;
    char text[48];
    char *end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    // Starts from the shortest form and adds a digit for as long as the result is a tie. The float
    // 33554448 can first come as 3.355445e+07, which is halfway to its neighbour 33554452; the
    // next round asks for one more digit and gets 3.3554448e+07. At precision 17 it stops, so at
    // most 18 digits are held, which fit both the array and the uint64_t.
    for (int precision = 0;; ++precision) {
        const char *c = text;
        decimal.count = 0;
        uint64_t digits = 0;
        for (; *c != 'e'; ++c) {
            if (*c >= '0' && *c <= '9') {
                decimal.digits[decimal.count++] = *c;
                digits = digits * 10 + uint64_t(*c - '0');
            }
        }
        // Digits written to a precision may end in zeros.
        while (decimal.count > 1 && decimal.digits[decimal.count - 1] == '0') {
            --decimal.count;
            digits /= 10;
        }
        // from_chars takes a minus sign but no plus, so the plus is skipped.
        std::from_chars(c + (c[1] == '+' ? 2 : 1), end, decimal.exponent);
        if (!mayTie || precision >= 17
            || !halfway(std::fabs(value), digits, decimal.exponent - decimal.count + 1))
            return decimal;
        // to_chars counts the digits after the point, one fewer than count, so precision + 1 asks
        // for one digit more than the last try. The max keeps the precision growing when trimmed
        // zeros have made count smaller again, without which the loop could repeat itself.
        precision = std::max(precision, decimal.count - 1);
        end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, precision + 1).ptr;
    }
}

// At least 64 bytes at out.
template <typename Float>
size_t floatChars(Float value, int extraFloatDigits, char *out)
{
    if (std::isnan(value))
        return copyText("NaN", out);
    if (std::isinf(value))
        return copyText(value > 0 ? "Infinity" : "-Infinity", out);
    constexpr bool single = sizeof(Float) == 4;
    // At 0 or below the setting asks for rounded output: 6 or 15 significant digits less the
    // setting's amount, and at least one. A double at -3 gets 12 digits.
    if (extraFloatDigits <= 0) {
        const int precision = std::max(1, (single ? 6 : 15) + extraFloatDigits);
        return size_t(std::snprintf(out, 64, "%.*g", precision, double(value)));
    }
    // Zero must leave here, since the tie check can't work on digits of 0.
    if (value == 0)
        return copyText(std::signbit(value) ? "-0" : "0", out);
    const Decimal decimal = shortestDecimal(value);
    const char *digits = decimal.digits;
    const int count = decimal.count;
    const int exponent = decimal.exponent;
    char *o = out;
    if (value < 0)
        *o++ = '-';
    if (exponent < -4 || exponent >= (single ? 6 : 15)) {
        // d[.ddd]e±dd
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            o = std::copy(digits + 1, digits + count, o);
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        // The exponent has at least two digits, as in 1e+06 or 1e-05.
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            *o++ = '0';
        o = std::to_chars(o, o + 4, magnitude).ptr;
    } else if (exponent < 0) {
        *o++ = '0';
        *o++ = '.';
        // 0.00012 has exponent -4 and digits 12: three zeros go between the point and the digits.
        o = std::fill_n(o, -exponent - 1, '0');
        o = std::copy(digits, digits + count, o);
    } else if (count <= exponent + 1) {
        // No fraction is left: 1200 has digits 12 and exponent 3, so two zeros fill it up.
        o = std::copy(digits, digits + count, o);
        o = std::fill_n(o, exponent + 1 - count, '0');
    } else {
        o = std::copy(digits, digits + exponent + 1, o);
        *o++ = '.';
        o = std::copy(digits + exponent + 1, digits + count, o);
    }
    return size_t(o - out);
}

// ndigits, weight, sign, dscale, then the base-10000 digits from the most significant.
void numericText(const char *data, size_t length, std::string &text)
{
    need(length, 8);
    const int digits = int16At(data);
    const int weight = int16At(data + 2);
    const uint16_t sign = uint16_t(bigEndian(data + 4, 2));
    const int scale = int16At(data + 6);
    // The digit count comes from the data, so the length is checked again before any group is
    // read. A negative count is taken as no groups.
    need(length, 8 + 2 * size_t(std::max(digits, 0)));
    text.clear();
    switch (sign) {
    case 0xC000: text = "NaN"; return;
    case 0xD000: text = "Infinity"; return;
    case 0xF000: text = "-Infinity"; return;
    default: break;
    }
    // Groups outside those sent read as 0, because the server leaves out zero groups at the ends.
    // 10000 comes as the single group 1 with weight 1, and the second group is supplied here.
    const auto digit = [&](int index) { return index >= 0 && index < digits ? int16At(data + 8 + 2 * index) : 0; };
    const auto appendFour = [&](int value) {
        const char four[4] = {char('0' + value / 1000), char('0' + value / 100 % 10), char('0' + value / 10 % 10),
                              char('0' + value % 10)};
        text.append(four, 4);
    };
    if (sign == 0x4000)
        text += '-';
    // weight is the power of 10000 of the first group, so weight + 1 groups stand before the
    // point. 12345.678 comes as groups 1, 2345, 6780 with weight 1 and scale 3.
    if (weight < 0) {
        text += '0';
    } else {
        // The first group without its leading zeros.
        const size_t first = text.size();
        appendFour(digit(0));
        // With no other digit found the last zero stays, so a group of 0000 leaves "0".
        const size_t zeros = std::min(text.find_first_not_of('0', first), text.size() - 1) - first;
        text.erase(first, zeros);
        for (int index = 1; index <= weight; ++index)
            appendFour(digit(index));
    }
    if (scale > 0) {
        text += '.';
        const size_t point = text.size();
        // Below weight -1 the index starts negative and gives the zeros after the point:
        // 0.00001234 is group 1234 with weight -2, so index -1 writes 0000 and index 0 writes
        // 1234.
        for (int index = weight + 1; text.size() - point < size_t(scale); ++index)
            appendFour(digit(index));
        // Groups come four digits at a time, so the last may overshoot the scale: 6780 at scale 3
        // is cut to 678.
        text.resize(point + size_t(scale));
    }
}

char *twoDigits(char *out, int value)
{
    out[0] = char('0' + value / 10);
    out[1] = char('0' + value % 10);
    return out + 2;
}

// Microseconds from 2000-01-01 as "YYYY-MM-DD HH:MM:SS[.ffffff][+00][ BC]". At least 64
// bytes at out.
size_t timestampChars(int64_t micros, bool withZone, char *out)
{
    if (micros == std::numeric_limits<int64_t>::max())
        return copyText("infinity", out);
    if (micros == std::numeric_limits<int64_t>::min())
        return copyText("-infinity", out);
    constexpr int64_t kDay = 86400000000LL;
    int64_t days = micros / kDay;
    int64_t time = micros % kDay;
    // Division rounds toward zero, so a time before 2000 is moved to the day it falls in: -1
    // microsecond becomes day -1 with 86399999999 left, which is 1999-12-31 23:59:59.999999.
    if (time < 0) {
        time += kDay;
        --days;
    }
    // Days since 1970 to the proleptic Gregorian calendar.
    const int64_t z = days + 10957 + 719468;
    // Years are counted from 1 March here, which puts the leap day last, in eras of 400 years or
    // 146097 days. The shift for a negative z makes the division round down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March. For 2000-01-01 dayOfEra is 146037, yearOfEra 399 and dayOfYear 306, which
    // gives monthIndex 10, day 1 and month 1.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Year 0 of the calculation is 1 BC, and -43 is 44 BC.
    const bool beforeChrist = year <= 0;
    if (beforeChrist)
        year = 1 - year;
    int fraction = int(time % 1000000);
    time /= 1000000;
    char *o = out;
    if (year < 10000) {
        o = twoDigits(o, int(year / 100));
        o = twoDigits(o, int(year % 100));
    } else {
        o = std::to_chars(o, o + 24, year).ptr;
    }
    *o++ = '-';
    o = twoDigits(o, month);
    *o++ = '-';
    o = twoDigits(o, day);
    *o++ = ' ';
    o = twoDigits(o, int(time / 3600));
    *o++ = ':';
    o = twoDigits(o, int(time / 60 % 60));
    *o++ = ':';
    o = twoDigits(o, int(time % 60));
    if (fraction) {
        *o++ = '.';
        // Stops once only zeros would follow: 500000 gives .5 and 1500 gives .0015.
        for (int unit = 100000; unit > 0 && fraction; unit /= 10) {
            *o++ = char('0' + fraction / unit);
            fraction %= unit;
        }
    }
    if (withZone)
        o = std::copy_n("+00", 3, o);
    if (beforeChrist)
        o = std::copy_n(" BC", 3, o);
    return size_t(o - out);
}

} // namespace

bool pgBinaryReadable(const std::vector<Oid> &types, const PgTextSettings &settings)
{
    // No columns means no rows to read, so binary would gain nothing.
    if (types.empty())
        return false;
    // One column that can't be read turns down the whole result, because run asks for a single
    // format for all columns.
    for (const Oid type : types) {
        switch (type) {
        case kBool: case kBytea: case kName: case kInt8: case kInt2: case kInt4: case kText: case kOid: case kJson:
        case kFloat4: case kFloat8: case kBpchar: case kVarchar: case kNumeric: case kJsonb:
            break;
        case kTimestamp:
            if (!settings.isoDates)
                return false;
            break;
        // timestampChars writes the offset as +00 without converting, so any other session zone
        // would give a different text.
        case kTimestampTz:
            if (!settings.isoDates || !settings.utc)
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

void writePgBinaryCell(Oid type, const char *data, size_t length, const PgTextSettings &settings, std::string &scratch,
                       ResultWriter &out)
{
    // Enough for floats and timestamps, whose length is bounded; a numeric can be far longer and
    // goes through scratch.
    char text[64];
    switch (type) {
    case kInt2:
        need(length, 2);
        return out.signedInt(int16At(data));
    case kInt4:
        need(length, 4);
        return out.signedInt(int32_t(uint32_t(bigEndian(data, 4))));
    // An OID is unsigned: it widens without a sign, so 4294967295 doesn't become -1.
    case kOid:
        need(length, 4);
        return out.signedInt(int64_t(bigEndian(data, 4)));
    case kInt8:
        need(length, 8);
        return out.signedInt(int64_t(bigEndian(data, 8)));
    case kBool:
        need(length, 1);
        return data[0] ? out.text("true", 4) : out.text("false", 5);
    case kBytea:
        return out.blob(data, length);
    case kJsonb:
        // A version byte before the text.
        need(length, 1);
        return out.text(data + 1, length - 1);
    case kFloat4:
        need(length, 4);
        return out.text(text, floatChars(std::bit_cast<float>(uint32_t(bigEndian(data, 4))), settings.extraFloatDigits, text));
    case kFloat8:
        need(length, 8);
        return out.text(text, floatChars(std::bit_cast<double>(bigEndian(data, 8)), settings.extraFloatDigits, text));
    case kNumeric:
        numericText(data, length, scratch);
        return out.text(scratch.data(), scratch.size());
    case kTimestamp:
    case kTimestampTz:
        need(length, 8);
        return out.text(text, timestampChars(int64_t(bigEndian(data, 8)), type == kTimestampTz, text));
    // For the remaining types that pgBinaryReadable accepts, the binary form is the text itself.
    default:
        return out.text(data, length);
    }
}

} // namespace dbnative
