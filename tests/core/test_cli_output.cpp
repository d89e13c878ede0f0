// The text formats of quillet-count: JSON strings, CSV records and the aligned table, checked
// byte for byte and read back by Python's strict JSON and CSV readers.

#include "cli/output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

using namespace quillet::cli;
using quillet::test::ReadBytes;
using quillet::test::TempDir;
using quillet::test::WriteBytes;

namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndRepairsWhatIsNotUtf8) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {std::string("\x00\x01\x08\x0c\x1b\x1f", 6),
         "\"\\u0000\\u0001\\u0008\\u000c\\u001b\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // Bytes that are not UTF-8 become U+FFFD: a lone Latin-1 byte, a cut sequence, a
        // surrogate and an overlong form.
        {"caf\xE9", "\"caf\xEF\xBF\xBD\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(JsonString(c.in), c.out);
    }
}

TEST(CsvRecord, QuotesOnlyWhereNeededAndRepairsWhatIsNotUtf8) {
    EXPECT_EQ(CsvRecord({"a", "b c", ""}), "a,b c,\r\n");
    EXPECT_EQ(CsvRecord({"a,b", "say \"hi\"", "two\nlines", "cr\rhere"}),
              "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\rhere\"\r\n");
    EXPECT_EQ(CsvRecord({"caf\xE9,x"}), "\"caf\xEF\xBF\xBD,x\"\r\n");
    std::string out;
    AppendCsvField(out, "caf\xE9");
    EXPECT_EQ(out, "caf\xEF\xBF\xBD");
}

TEST(AlignedTable, WidthsInCharactersEvenForBytesThatAreNotUtf8) {
    EXPECT_EQ(AlignedTable({{"File info", "Text"}, {"caf\xE9", "12"}, {"\xC3\xA9t\xC3\xA9", "3"}}),
              "File info  Text\n"
              "caf\xEF\xBF\xBD         12\n"
              "\xC3\xA9t\xC3\xA9           3\n");
}

// Every byte value, alone and in company, through the strict readers: Python's json.loads with
// strict=True refuses a raw control character, and decoding as UTF-8 with errors='strict'
// refuses a stray byte.
TEST(TextFormats, StrictReadersTakeEveryByteValue) {
    TempDir dir;
    std::string json = "[";
    std::string csv;
    std::vector<std::string> expected;
    for (int b = 0; b < 256; ++b) {
        const std::string field = "x" + std::string(1, static_cast<char>(b)) + "y,";
        json += (b ? "," : "") + JsonString(field);
        csv += CsvRecord({field, "1"});
    }
    json += "]";
    WriteBytes(dir.path() / "out.json", json);
    WriteBytes(dir.path() / "out.csv", csv);
    const std::string script = R"(
import csv, io, json, sys
folder = sys.argv[1]
values = json.loads(open(folder + '/out.json', 'rb').read().decode('utf-8', 'strict'), strict=True)
rows = list(csv.reader(io.StringIO(open(folder + '/out.csv', 'rb').read().decode('utf-8', 'strict'), newline='')))
for b in range(256):
    want = 'x' + (chr(b) if b < 128 else '\ufffd') + 'y,'
    assert values[b] == want, (b, values[b])
    assert rows[b] == [want, '1'], (b, rows[b])
print(len(values), len(rows))
)";
    WriteBytes(dir.path() / "read.py", script);
    const std::string command = std::string(QUILLET_PYTHON) + " '" +
                                (dir.path() / "read.py").string() + "' '" + dir.path().string() +
                                "' > '" + (dir.path() / "out.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadBytes(dir.path() / "out.txt");
    EXPECT_EQ(ReadBytes(dir.path() / "out.txt"), "256 256\n");
}

}  // namespace
