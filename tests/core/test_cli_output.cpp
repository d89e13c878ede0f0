// The text formats of quillet-count: JSON strings, CSV records and the aligned table, checked
// byte for byte and read back by Python's strict JSON and CSV readers.

#include "cli/output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/writers.h"
#include "summary/dbf_file.h"
#include "summary/summary_table.h"

#include "test_support.h"

using namespace quillet::cli;
using quillet::test::ReadBytes;
using quillet::test::TempDir;
using quillet::test::WriteBytes;

namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndRepairsWhatIsNotUtf8) {
    // The row of control characters passes a length of 6 because a string built from the bare
    // literal would end at its leading zero byte.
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

// One chained document covers a nested object, an empty array, an empty object and a key needing
// both repair and escaping. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the
// digits match only if the number stays an integer throughout.
TEST(JsonWriter, PutsInTheCommasAndEscapesKeysAndValues) {
    JsonWriter json;
    json.BeginObject()
        .Key("files")
        .BeginArray()
        .BeginObject()
        .Key("file")
        .String("a\"b.htm")
        .Key("n")
        .Number(-12)
        .EndObject()
        .BeginArray()
        .EndArray()
        .Number(9007199254740993)
        .EndArray()
        .Key("caf\xE9\n")
        .BeginObject()
        .EndObject()
        .EndObject();
    EXPECT_TRUE(json.Complete());
    EXPECT_EQ(json.Text(),
              "{\"files\":[{\"file\":\"a\\\"b.htm\",\"n\":-12},[],9007199254740993],"
              "\"caf\xEF\xBF\xBD\\n\":{}}");
}

// The lambdas capture nothing, so they convert to plain function pointers. A row passes if any
// call in its chain throws, so the calls before the wrong one must themselves be valid for the row
// to prove anything.
TEST(JsonWriter, RefusesWhatJsonDoesNotAllow) {
    const struct {
        const char* what;
        void (*steps)(JsonWriter&);
    } cases[] = {
        {"a member without a key", [](JsonWriter& j) { j.BeginObject().Number(1); }},
        {"a key in an array", [](JsonWriter& j) { j.BeginArray().Key("k"); }},
        {"a key at the top", [](JsonWriter& j) { j.Key("k"); }},
        {"two keys in a row", [](JsonWriter& j) { j.BeginObject().Key("a").Key("b"); }},
        {"a key without its value", [](JsonWriter& j) { j.BeginObject().Key("a").EndObject(); }},
        {"an array closed as an object", [](JsonWriter& j) { j.BeginArray().EndObject(); }},
        {"a bracket never opened", [](JsonWriter& j) { j.EndArray(); }},
        {"two values at the top", [](JsonWriter& j) { j.Number(1).Number(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new writer for each row keeps the state left by one refused sequence out of the next.
        JsonWriter json;
        EXPECT_THROW(c.steps(json), std::logic_error);
    }
    // An object left open is no error by itself; it shows only in Complete(), which a caller has
    // to ask.
    JsonWriter open;
    open.BeginObject().Key("a").Number(1);
    EXPECT_FALSE(open.Complete());
}

// The JSON and CSV writers of quillet-count, given two files and a budget: the bytes written to
// the -o file, and those printed without one, are the same.
TEST(ResultWriters, JsonAndCsvListTheFilesThenTheTotalsAndTheBudget) {
    // totalWords is never set here, so it has to be derived: 4 + 1 = 5 for the first file, 2 for
    // the second and 7 for the sum.
    quillet::CountResult first;
    first.textWords = 4;
    first.metaWords = 1;
    first.charsWithSpaces = 20;
    first.charsWithoutSpaces = 17;
    first.linesWithSpaces = 1;
    first.linesWithoutSpaces = 1;
    quillet::CountResult second;
    second.javaWords = 2;
    quillet::CountResult total = first;
    total += second;
    // The ten amounts stand in the order of the count columns, textWords to linesWithoutSpaces,
    // with the sum 2 + 0.5 + 1 = 3.5 sixth. They are ready-made text, which JSON shows as quoted
    // strings.
    const std::array<std::string, 10> budget = {"2",   "0.5", "0", "0", "1",
                                                "3.5", "0",   "0", "0", "0"};
    // Only files have delimiters: JSON leaves the key out of the totals and budget, while CSV
    // keeps the column empty, hence the comma that ends those rows.
    const struct {
        Format format;
        std::string expected;
    } cases[] = {
        {Format::Json,
         "{\"files\":[{\"file\":\"a.htm\",\"textWords\":4,\"metaWords\":1,\"altWords\":0,"
         "\"buttonWords\":0,\"javaWords\":0,\"totalWords\":5,\"charsWithSpaces\":20,"
         "\"charsWithoutSpaces\":17,\"linesWithSpaces\":1,\"linesWithoutSpaces\":1,"
         "\"delimiters\":\"'-\"},"
         "{\"file\":\"b,\\\"c\\\".htm\",\"textWords\":0,\"metaWords\":0,\"altWords\":0,"
         "\"buttonWords\":0,\"javaWords\":2,\"totalWords\":2,\"charsWithSpaces\":0,"
         "\"charsWithoutSpaces\":0,\"linesWithSpaces\":0,\"linesWithoutSpaces\":0,"
         "\"delimiters\":\"\"}],"
         "\"totals\":{\"textWords\":4,\"metaWords\":1,\"altWords\":0,\"buttonWords\":0,"
         "\"javaWords\":2,\"totalWords\":7,\"charsWithSpaces\":20,\"charsWithoutSpaces\":17,"
         "\"linesWithSpaces\":1,\"linesWithoutSpaces\":1},"
         "\"budget\":{\"currency\":\"Euro\",\"textWords\":\"2\",\"metaWords\":\"0.5\","
         "\"altWords\":\"0\",\"buttonWords\":\"0\",\"javaWords\":\"1\",\"totalWords\":\"3.5\","
         "\"charsWithSpaces\":\"0\",\"charsWithoutSpaces\":\"0\",\"linesWithSpaces\":\"0\","
         "\"linesWithoutSpaces\":\"0\"}}\n"},
        {Format::Csv,
         "file,textWords,metaWords,altWords,buttonWords,javaWords,totalWords,charsWithSpaces,"
         "charsWithoutSpaces,linesWithSpaces,linesWithoutSpaces,delimiters\r\n"
         "a.htm,4,1,0,0,0,5,20,17,1,1,'-\r\n"
         "\"b,\"\"c\"\".htm\",0,0,0,0,2,2,0,0,0,0,\r\n"
         "TOTALS,4,1,0,0,2,7,20,17,1,1,\r\n"
         "BUDGET in Euro,2,0.5,0,0,1,3.5,0,0,0,0,\r\n"},
    };
    TempDir dir;
    // Both stay empty, and the expected texts still list two files, so these two formats must take
    // their rows from the AddFile calls.
    quillet::SummaryTable table;
    quillet::SummaryWorkingFile records = quillet::SummaryWorkingFile::CountingOnly();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string printed;
        // Both formats use the same path, so the CSV run must replace the JSON left there by the
        // run before it.
        const Destination toFile{(dir.path() / "out").string(), nullptr};
        // The callback appends, so a writer may hand over its text in one piece or in several.
        const Destination toPrint{std::nullopt, [&](std::string_view t) { printed += t; }};
        for (const Destination* to : {&toFile, &toPrint}) {
            // Each destination gets its own writer, since the files added to one would otherwise
            // be listed again in the next output.
            std::unique_ptr<ResultWriter> writer = MakeWriter(c.format);
            writer->AddFile("a.htm", first, "'-");
            writer->AddFile("b,\"c\".htm", second, "");
            writer->Write({table, records, total, budget, "Euro"}, *to);
        }
        EXPECT_EQ(ReadBytes(dir.path() / "out"), c.expected);
        EXPECT_EQ(printed, c.expected);
    }
}

// A comma, a quote, a line feed or a carriage return brings on the quoting; a space or an empty
// field does not. Line breaks inside a field are kept as they are.
TEST(CsvRecord, QuotesOnlyWhereNeededAndRepairsWhatIsNotUtf8) {
    EXPECT_EQ(CsvRecord({"a", "b c", ""}), "a,b c,\r\n");
    EXPECT_EQ(CsvRecord({"a,b", "say \"hi\"", "two\nlines", "cr\rhere"}),
              "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\rhere\"\r\n");
    EXPECT_EQ(CsvRecord({"caf\xE9,x"}), "\"caf\xEF\xBF\xBD,x\"\r\n");
    std::string out;
    // The single field is appended without a separator or line end; those belong to CsvRecord.
    AppendCsvField(out, "caf\xE9");
    EXPECT_EQ(out, "caf\xEF\xBF\xBD");
}

TEST(AlignedTable, WidthsInCharactersEvenForBytesThatAreNotUtf8) {
    // The first column is 9 wide, from "File info", then come two spaces and a right-aligned
    // column of 4. The repaired name takes 4 columns, so 5 + 2 + 2 = 9 spaces precede "12".
    EXPECT_EQ(AlignedTable({{"File info", "Text"}, {"caf\xE9", "12"}, {"\xC3\xA9t\xC3\xA9", "3"}}),
              "File info  Text\n"
              "caf\xEF\xBF\xBD         12\n"
              "\xC3\xA9t\xC3\xA9           3\n");
}

// A terminal shows a Han or kana character in two columns and a combining mark in none, so the
// numbers of a file with such a name stand under their headings.
TEST(AlignedTable, WidthsInTheColumnsOfATerminal) {
    // The two Han characters take 4 columns and ".html" 5, which fills the width of 9 exactly,
    // though the name is 11 bytes long. The accented name takes 8, its combining mark adding
    // nothing.
    EXPECT_EQ(AlignedTable({{"File info", "Text"},
                            {"\xE6\x97\xA5\xE6\x9C\xAC.html", "12"},
                            {"cafe\xCC\x81.htm", "3"}}),
              "File info  Text\n"
              "\xE6\x97\xA5\xE6\x9C\xAC.html    12\n"
              "cafe\xCC\x81.htm      3\n");
}

// A line break or a tab in a file name would break the row of a table in two or push its
// numbers out from under their headings, so a control character shows as "?", as ls shows it.
TEST(AlignedTable, ControlCharactersOfANameShowAsQuestionMarks) {
    // Each control character becomes one "?", so the name with three of them is 14 columns wide
    // and sets the width of the column.
    EXPECT_EQ(AlignedTable({{"File info", "Text"},
                            {"new\nline.txt", "2"},
                            {"tab\there\r\x7F.txt", "3"},
                            {"plain.txt", "4"}}),
              "File info       Text\n"
              "new?line.txt       2\n"
              "tab?here??.txt     3\n"
              "plain.txt          4\n");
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
        // The letters on both sides keep a byte from 0x80 up from joining a valid sequence, so
        // each becomes one U+FFFD. The closing comma forces CSV quoting, which lets line breaks
        // survive inside the field.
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
    // The single quotes keep a folder name with spaces in one piece for the shell. Standard error
    // goes to out.txt too, so a failed assert's traceback appears in the test's message.
    const std::string command = std::string(QUILLET_PYTHON) + " '" +
                                (dir.path() / "read.py").string() + "' '" + dir.path().string() +
                                "' > '" + (dir.path() / "out.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadBytes(dir.path() / "out.txt");
    // The script's loop looks at the first 256 entries only; the printed lengths catch extra ones,
    // such as a record split in two.
    EXPECT_EQ(ReadBytes(dir.path() / "out.txt"), "256 256\n");
}

}  // namespace
