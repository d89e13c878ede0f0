/*
 * Turns text, numbers and rows of cells into JSON, CSV and aligned plain text, built in memory as
 * strings. JsonWriter's writing calls append to one string and are checked against a small state:
 * the stack of open brackets, whether the innermost is still empty, and whether a key waits for
 * its value. A value passes BeforeValue, then adds its text, then AfterValue; for an object or
 * array that pair is split between Begin and Close. The CSV and table functions keep no state
 * between calls. Bytes that are not UTF-8 are replaced before text is escaped, quoted or measured.
 */
#include "cli/output.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "text/charset.h"
#include "text/utf8.h"

namespace quillet::cli {

std::string JsonString(std::string_view text) {
    // A file name may hold bytes that are not UTF-8, which JSON cannot carry.
    const std::string s = ValidUtf8(text);
    std::string out = "\"";
    // The bytes must be unsigned: as negative chars, those of a multi-byte character would pass
    // the c < 0x20 test and be escaped one by one.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// In an object the comma was already written by Key, so this only uses up the key; in an array it
// writes the comma itself. It throws before anything is appended.
void JsonWriter::BeforeValue() {
    if (done_)
        throw std::logic_error("JSON text already complete");
    if (!open_.empty() && open_.back() == '{') {
        if (!keyGiven_)
            throw std::logic_error("JSON member without a key");
        keyGiven_ = false;
        return;
    }
    if (!open_.empty() && !first_)
        out_ += ',';
}

// Runs after a bracket is popped too, so first_ then speaks of the enclosing object or array,
// which now holds a value. That is why one flag is enough and no stack of flags is kept.
void JsonWriter::AfterValue() {
    first_ = false;
    if (open_.empty())
        done_ = true;
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    open_.push_back('{');
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    open_.push_back('[');
    first_ = true;
    return *this;
}

// keyGiven_ is tested as well, so an object cannot end on a key that has no value.
void JsonWriter::Close(char kind) {
    if (open_.empty() || open_.back() != kind || keyGiven_)
        throw std::logic_error("JSON bracket closed out of turn");
    // The pop comes before AfterValue, which takes an empty stack to mean that the top-level value
    // is complete.
    open_.pop_back();
    out_ += kind == '{' ? '}' : ']';
    AfterValue();
}

JsonWriter& JsonWriter::EndObject() {
    Close('{');
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    Close('[');
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    if (open_.empty() || open_.back() != '{' || keyGiven_)
        throw std::logic_error("JSON key outside an object");
    if (!first_)
        out_ += ',';
    first_ = false;
    out_ += JsonString(key);
    out_ += ':';
    keyGiven_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
    BeforeValue();
    out_ += JsonString(value);
    AfterValue();
    return *this;
}

JsonWriter& JsonWriter::Number(std::int64_t value) {
    BeforeValue();
    // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no terminator,
    // so the end pointer gives the length.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
    AfterValue();
    return *this;
}

// Checks the text before touching the output. "12.5" splits into "12" and "5"; "12." and ".5" fail
// on an empty part, and "1.2.3" fails because "2.3" still holds a point.
JsonWriter& JsonWriter::Number(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('-'))
        digits.remove_prefix(1);
    const std::size_t point = digits.find('.');
    auto allDigits = [](std::string_view d) {
        return !d.empty() &&
               std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!allDigits(digits.substr(0, point)) ||
        (point != std::string_view::npos && !allDigits(digits.substr(point + 1))))
        throw std::logic_error("not a JSON number: " + std::string(text));
    BeforeValue();
    out_ += text;
    AfterValue();
    return *this;
}

void AppendCsvField(std::string& out, std::string_view field) {
    // Declared out here because f may point into it until the end of the function.
    std::string repaired;
    std::string_view f = field;
    if (!IsValidUtf8(field)) {
        repaired = ValidUtf8(field);
        f = repaired;
    }
    // One test per byte; find_first_of would search the four bytes for each byte of the field.
    const bool plain = std::none_of(
        f.begin(), f.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (plain) {
        out += f;
        return;
    }
    // A quote inside the field is doubled: a"b is written as "a""b".
    out += '"';
    for (char c : f) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string CsvRecord(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        AppendCsvField(out, fields[i]);
    }
    out += "\r\n";
    return out;
}

// Works in passes: clean the cells, measure each column's widest cell, then pad. Rows may differ
// in length. With rows {a, 5} and {bcd, 12} the widths are 3 and 2, so the first line is "a", five
// spaces and "5".
std::string AlignedTable(const std::vector<std::vector<std::string>>& cells) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(cells.size());
    for (const auto& row : cells) {
        auto& valid = rows.emplace_back();
        for (const std::string& cell : row) {
            // A line break or a tab of a file name would break the row or its columns, so each
            // control character shows as "?", as ls shows it on a terminal.
            std::string& text = valid.emplace_back(ValidUtf8(cell));
            // Bytes below 0x80 never occur inside a multi-byte UTF-8 character, so replacing them
            // singly keeps the text valid.
            for (char& c : text) {
                if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F')
                    c = '?';
            }
        }
    }
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size())
            widths.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], utf8::ColumnWidth(row[c]));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Cannot wrap below zero, since widths[c] is the maximum over these same cells.
            std::size_t pad = widths[c] - utf8::ColumnWidth(row[c]);
            if (c)
                line += "  ";
            if (c == 0) {
                line += row[c];
                if (row.size() > 1)
                    line.append(pad, ' ');
            } else {
                line.append(pad, ' ');
                line += row[c];
            }
        }
        // Also removes spaces that end the last cell itself.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace quillet::cli
