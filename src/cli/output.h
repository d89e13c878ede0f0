#pragma once

// Writers for quillet-count's text formats. What they write is well-formed UTF-8 whatever they
// are given: a byte that is not UTF-8 (in a file name) is written as U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace quillet::cli {

// s as a JSON string literal, quotes included.
std::string JsonString(std::string_view s);
// One RFC 4180 record: fields quoted where they hold a comma, quote or line break; CR LF after.
std::string CsvRecord(const std::vector<std::string>& fields);
// Appends one field of such a record to out, quoted where CsvRecord quotes it, so that long
// outputs are built without a list of fields per record.
void AppendCsvField(std::string& out, std::string_view field);
// Rows as aligned text: the first column left-aligned, the others right-aligned, two spaces
// between columns; widths in characters.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace quillet::cli
