#pragma once

// Writers for quillet-count's text formats. What they write is well-formed UTF-8 whatever they
// are given: a byte that is not UTF-8 (in a file name) is written as U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::cli {

// s as a JSON string literal, quotes included.
std::string JsonString(std::string_view s);

// Builds compact JSON text: the commas between members and elements are put in by the writer,
// every string goes through JsonString, and a key, a closing bracket or a second top-level
// value where JSON allows none is refused with std::logic_error, so that a writer cannot emit
// text a strict reader would refuse.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The key of the next member of the object being written.
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view value);
    JsonWriter& Number(std::int64_t value);
    // A number given as its JSON text ("12.5"); refused with std::logic_error when it is not one
    // of the shape [-]digits[.digits].
    JsonWriter& Number(std::string_view text);
    // The text so far; complete once every object and array begun has ended.
    const std::string& Text() const { return out_; }
    bool Complete() const { return open_.empty() && done_; }

  private:
    void BeforeValue();
    void AfterValue();
    void Close(char kind);

    std::string out_;
    std::vector<char> open_;  // '{' or '[' for each object or array being written
    bool first_ = true;       // nothing written yet in the innermost object or array
    bool keyGiven_ = false;   // a key waits for its value
    bool done_ = false;       // the top-level value is complete
};
// One RFC 4180 record: fields quoted where they hold a comma, quote or line break; CR LF after.
std::string CsvRecord(const std::vector<std::string>& fields);
// Appends one field of such a record to out, quoted where CsvRecord quotes it, so that long
// outputs are built without a list of fields per record.
void AppendCsvField(std::string& out, std::string_view field);
// Rows as aligned text: the first column left-aligned, the others right-aligned, two spaces
// between columns; widths in characters.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace quillet::cli
