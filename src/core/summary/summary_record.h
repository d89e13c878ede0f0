#pragma once

// The summary record: one fixed-layout dBase record per counted file. The field table below is
// the only definition of the layout; the record encoder, the template generator (config.ql1) and
// the template check all walk it, so they cannot disagree.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "count/counting_engine.h"

namespace quillet {

// One field of a dBase III record: name (at most 10 ASCII characters), type (C character,
// N numeric, L logical, D date), width in bytes and decimals.
struct DbfField {
    std::string_view name;
    char type;
    std::uint8_t width;
    std::uint8_t decimals;
};

// The 18 fields of a summary record, in record order. The deletion flag (one space) comes
// before them and is not a declared field.
inline constexpr std::array<DbfField, 18> kSummaryRecordFields = {{
    {"FILENAME", 'C', 128, 0},
    {"TEXTWORDS", 'N', 11, 0},
    {"METAWORDS", 'N', 11, 0},
    {"ALTWORDS", 'N', 11, 0},
    {"BUTTONWRDS", 'N', 11, 0},
    {"JAVAWORDS", 'N', 11, 0},
    {"TOTALWORDS", 'N', 11, 0},
    {"CHARSSP", 'N', 11, 0},
    {"CHARSNSP", 'N', 11, 0},
    {"LINESSP", 'N', 11, 0},
    {"LINESNSP", 'N', 11, 0},
    {"INVCOMMA", 'L', 1, 0},
    {"HYPHEN", 'L', 1, 0},
    {"VSTROKE", 'L', 1, 0},
    {"SLASH", 'L', 1, 0},
    {"EQUALTO", 'L', 1, 0},
    {"USERDELIM", 'C', 2, 0},
    {"DATE", 'D', 8, 0},
}};

constexpr std::size_t SummaryRecordLength() {
    std::size_t length = 1;  // the deletion flag
    for (const DbfField& field : kSummaryRecordFields) {
        length += field.width;
    }
    return length;
}

inline constexpr std::size_t kSummaryRecordLength = SummaryRecordLength();
static_assert(kSummaryRecordLength == 254, "a summary record is 254 bytes");

// The header of a dBase III file: 32 bytes, 32 per field, one terminator byte.
inline constexpr std::size_t kSummaryHeaderLength = 32 + 32 * kSummaryRecordFields.size() + 1;
inline constexpr unsigned char kDbfHeaderTerminator = 0x0D;
inline constexpr unsigned char kDbfEndOfFile = 0x1A;
// The byte offset of the 32-bit little-endian record count in the header.
inline constexpr std::size_t kDbfRecordCountOffset = 4;

// The values of one summary record. path is the full path of the counted file, or "TOTALS" for
// the totals record of a batch run.
struct SummaryRecord {
    std::string path;
    CountResult counts;
    DelimiterOptions options;
    std::chrono::year_month_day date;
};

// The 254 bytes of a record. Field 2 holds the path as UTF-8, the program's own text, because
// a path may hold any character and an 8-bit code page could not hold them all (bytes of the
// path that are not UTF-8 are written as U+FFFD); a path longer
// than 128 bytes is cut at the last character boundary that fits, and control bytes in it are
// written as "?" so that no end-of-file byte (26) can enter a record. A count that needs more
// than 11 digits is written as eleven "*", the dBase sign of a value that does not fit.
std::string EncodeSummaryRecord(const SummaryRecord& record);

// The bytes of the DBF template config.ql1: the header that declares the fields above, a
// record count of 0, the header terminator and one end-of-file byte. The header's date is a
// fixed one so that every build writes the same file.
std::string BuildSummaryTemplate();

// Checks that bytes meet what the program needs of a template: a dBase header that declares the
// widths of the field table in order with a record length of 254, no records, the terminator,
// optionally one end-of-file byte, and no other byte 26 among the last 128. Field names, types
// and the date are not looked at. Returns "" when the template is good, else what is wrong.
std::string CheckSummaryTemplate(std::string_view bytes);

}  // namespace quillet
