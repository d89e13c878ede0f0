/*
 * Encodes one file's counts as a fixed-width dBase record, builds the empty table file whose
 * header describes that record, and checks the bytes of such a file. The encoder appends field
 * after field to one string, so each helper has to add exactly the width it is given; one byte
 * more or less would shift every later field. Counts and flags are taken in sequence by field
 * type, not by field name, so their order must match the field table. The template check reports a
 * mismatch as returned text, and its early tests make the later reads safe to index.
 */
#include "summary/summary_record.h"

#include <algorithm>
#include <string>

#include "text/charset.h"
#include "text/utf8.h"

namespace quillet {

namespace {

// The template's header date: the year after 1900, month and day.
constexpr unsigned char kTemplateYear = 124;
constexpr unsigned char kTemplateMonth = 1;
constexpr unsigned char kTemplateDay = 1;

// Appends exactly width bytes, cut or padded with spaces. With width 128 and a two-byte character
// at offsets 127 and 128, path[128] is a continuation byte, so end steps back to 127, the
// character is dropped and one space fills the gap.
void AppendPath(std::string& out, std::string_view name, std::size_t width) {
    // A file name may be any bytes; the record holds UTF-8, so the bytes that are not UTF-8 are
    // written as U+FFFD.
    std::string repaired;
    std::string_view path = name;
    if (!IsValidUtf8(name)) {
        repaired = ValidUtf8(name);
        path = repaired;
    }
    // Cut at a character boundary: step back over continuation bytes from the first byte that
    // does not fit, so that no character is split.
    std::size_t end = path.size();
    if (end > width) {
        end = width;
        while (end > 0 && utf8::IsContinuation(static_cast<unsigned char>(path[end]))) {
            --end;
        }
    }
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // One byte replaces one byte, so the padding computed from end stays right.
        out.push_back(c < 0x20 || c == 0x7F ? '?' : path[i]);
    }
    out.append(width - end, ' ');
}

// Right-aligns the number: 1234 in width 11 becomes seven spaces and "1234". A minus sign takes up
// one place of the width.
void AppendNumber(std::string& out, std::int64_t value, std::size_t width) {
    const std::string digits = std::to_string(value);
    if (digits.size() > width) {
        out.append(width, '*');
        return;
    }
    out.append(width - digits.size(), ' ');
    out += digits;
}

// Pads with zeros on the left, or keeps the last width digits of a longer number: 7 in width 2
// gives "07", 123 gives "23".
void AppendDigits(std::string& out, unsigned value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    out += digits.substr(digits.size() - width);
}

// Low byte first: the header length 609 (0x261) is stored as 61 02. Both bytes must already exist
// in out.
void PutUint16(std::string& out, std::size_t offset, std::size_t value) {
    out[offset] = static_cast<char>(value & 0xFF);
    out[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

std::string EncodeSummaryRecord(const SummaryRecord& record) {
    const auto counts = record.counts.Columns();
    const DelimiterOptions& o = record.options;
    // Same order as the L fields of the table, INVCOMMA to EQUALTO, because the loop below hands
    // them out by position.
    const bool flags[5] = {o.invertedComma, o.hyphen, o.verticalStroke, o.slash, o.equal};

    std::string out;
    out.reserve(kSummaryRecordLength);
    out.push_back(' ');
    std::size_t countIndex = 0;
    std::size_t flagIndex = 0;
    for (const DbfField& field : kSummaryRecordFields) {
        switch (field.type) {
            case 'N':
                AppendNumber(out, counts.at(countIndex++), field.width);
                break;
            case 'L':
                out.push_back(flags[flagIndex++] ? 'T' : 'F');
                break;
            case 'D': {
                const int year = static_cast<int>(record.date.year());
                // A negative year turned into unsigned would become a huge number, of which
                // AppendDigits would keep four meaningless digits.
                AppendDigits(out, static_cast<unsigned>(std::clamp(year, 0, 9999)), 4);
                AppendDigits(out, static_cast<unsigned>(record.date.month()), 2);
                AppendDigits(out, static_cast<unsigned>(record.date.day()), 2);
                break;
            }
            default:  // 'C': the path, then the user-defined option as " T" or " F"
                // Width alone tells the two C fields apart, so another C field two bytes wide
                // would receive the user option as well.
                if (field.width == 2) {
                    out += o.user ? " T" : " F";
                } else {
                    AppendPath(out, record.path, field.width);
                }
                break;
        }
    }
    return out;
}

std::string BuildSummaryTemplate() {
    std::string out(32, '\0');
    out[0] = 0x03;  // dBase III without memo
    out[1] = static_cast<char>(kTemplateYear);
    out[2] = static_cast<char>(kTemplateMonth);
    out[3] = static_cast<char>(kTemplateDay);
    // Bytes 4 to 7 hold the record count, 0 for the template.
    PutUint16(out, 8, kSummaryHeaderLength);
    PutUint16(out, 10, kSummaryRecordLength);
    for (const DbfField& field : kSummaryRecordFields) {
        std::string descriptor(32, '\0');
        // The zero bytes already in the descriptor pad the name; a name of ten characters still
        // leaves byte 10 as its terminator.
        std::copy(field.name.begin(), field.name.end(), descriptor.begin());
        descriptor[11] = field.type;
        descriptor[16] = static_cast<char>(field.width);
        descriptor[17] = static_cast<char>(field.decimals);
        out += descriptor;
    }
    out.push_back(static_cast<char>(kDbfHeaderTerminator));
    out.push_back(static_cast<char>(kDbfEndOfFile));
    return out;
}

std::string CheckSummaryTemplate(std::string_view bytes) {
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 32) {
        return "the header is incomplete";
    }
    const std::size_t headerLength = byteAt(8) | (std::size_t{byteAt(9)} << 8);
    const std::size_t recordLength = byteAt(10) | (std::size_t{byteAt(11)} << 8);
    if (recordLength != kSummaryRecordLength) {
        return "the record length is not 254";
    }
    if (byteAt(4) != 0 || byteAt(5) != 0 || byteAt(6) != 0 || byteAt(7) != 0) {
        return "the record count is not 0";
    }
    // Passing this test means headerLength is at most the size, which the reads at headerLength
    // and headerLength - 1 below depend on.
    if (headerLength != bytes.size() && headerLength + 1 != bytes.size()) {
        return "the file is not as long as its header says";
    }
    if (headerLength + 1 == bytes.size() && byteAt(headerLength) != kDbfEndOfFile) {
        return "the header is followed by something other than the end-of-file byte";
    }
    if (headerLength < 33 || byteAt(headerLength - 1) != kDbfHeaderTerminator) {
        return "the header terminator is missing";
    }
    // The 33 bytes are the fixed header part and the terminator: (609 - 33) / 32 = 18. The test
    // above keeps the subtraction from wrapping.
    const std::size_t fieldCount = (headerLength - 33) / 32;
    if ((headerLength - 33) % 32 != 0 || fieldCount != kSummaryRecordFields.size()) {
        return "the header does not declare 18 fields";
    }
    for (std::size_t i = 0; i < fieldCount; ++i) {
        if (byteAt(32 + 32 * i + 16) != kSummaryRecordFields[i].width) {
            return "field " + std::to_string(i + 1) + " has the wrong width";
        }
    }
    const std::size_t tailStart = bytes.size() > 128 ? bytes.size() - 128 : 0;
    // Leaves the permitted final byte out of the scan: in a file of 610 bytes, offsets 482 to 608
    // are searched.
    const std::size_t lastEof = headerLength + 1 == bytes.size() ? headerLength : bytes.size();
    for (std::size_t i = tailStart; i < lastEof; ++i) {
        if (byteAt(i) == kDbfEndOfFile) {
            return "the header holds an end-of-file byte";
        }
    }
    return "";
}

}  // namespace quillet
