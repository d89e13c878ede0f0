/*
 * Checks the dBase summary from the bytes of one record up to files of 70000 records. Records are
 * encoded by EncodeSummaryRecord, appended to a SummaryWorkingFile that starts as a copy of the
 * template, and exported to a finished file with a record count and an end-of-file byte. Results
 * are compared with bytes worked out here and, for whole files, with what the Python package
 * dbfread reads from them. Failure cases check that a refused copy, export or reset leaves the
 * older files as they were.
 */
#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/error.h"
#include "summary/atomic_file.h"
#include "summary/dbf_file.h"
#include "summary/summary_record.h"

using namespace quillet;
namespace fs = std::filesystem;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

namespace {

using test::ReadBytes;
using test::TempDir;
using test::ThrownMessage;
using test::WriteBytes;

// Keeps empty lines, so an index is also the line number counted from 0. A line break at the end
// of the text adds no further line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Reads a dBase file with dbfread and prints its header's record count, its fields and then
// one line per record, each value as dbfread gives it.
const char* const kDbfReader = R"(
import sys, dbfread
table = dbfread.DBF(sys.argv[1], encoding='utf-8', char_decode_errors='strict')
print(table.header.numrecords)
print(' '.join('%s:%s:%d' % (f.name, f.type, f.length) for f in table.fields))
for record in table:
    values = []
    for name in table.field_names:
        v = record[name]
        if isinstance(v, bool):
            values.append('T' if v else 'F')
        elif v is None:
            values.append('None')
        elif hasattr(v, 'strftime'):
            values.append(v.strftime('%Y%m%d'))
        else:
            values.append(str(v))
    print('|'.join(values))
)";

// Writes the script into the work folder, runs it through the shell and returns its lines: the
// record count, the fields, then the records. A failed run is reported but does not stop the test,
// so callers check the number of lines before using them.
std::vector<std::string> ReadWithDbfread(const fs::path& dbf, const fs::path& work) {
    const fs::path script = work / "read_dbf.py";
    const fs::path output = work / "dbf_out.txt";
    WriteBytes(script, kDbfReader);
    // The quotes keep paths with spaces in one piece. Errors go to the same file as the output, so
    // a Python traceback appears in the failure message.
    const std::string command = std::string(QUILLET_PYTHON) + " '" + script.string() + "' '" +
                                dbf.string() + "' > '" + output.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = ReadBytes(output);
    EXPECT_EQ(status, 0) << out;
    return Lines(out);
}

// Name, type and width of each field as dbfread prints them. The widths add up to 128 + 10 * 11 +
// 5 * 1 + 2 + 8 = 253; with the deletion flag in front a record has 254 bytes.
const char* const kFieldLine =
    "FILENAME:C:128 TEXTWORDS:N:11 METAWORDS:N:11 ALTWORDS:N:11 BUTTONWRDS:N:11 "
    "JAVAWORDS:N:11 TOTALWORDS:N:11 CHARSSP:N:11 CHARSNSP:N:11 LINESSP:N:11 LINESNSP:N:11 "
    "INVCOMMA:L:1 HYPHEN:L:1 VSTROKE:L:1 SLASH:L:1 EQUALTO:L:1 USERDELIM:C:2 DATE:D:8";

// A record whose values all depend on i, so that a record out of place shows.
SummaryRecord MakeRecord(int i) {
    SummaryRecord r;
    r.path =
        "/srv/site/section" + std::to_string(i % 97) + "/p\u00E1gina" + std::to_string(i) + ".htm";
    // Holds for 7, 57, 107 and so on. These paths are over 140 bytes of plain ASCII, so a large
    // export also contains cut paths.
    if (i % 50 == 7) {
        r.path = "/" + std::string(140, 'x') + std::to_string(i);  // cut to 128 bytes
    }
    r.counts.textWords = i;
    r.counts.metaWords = i % 13;
    r.counts.altWords = i % 7;
    r.counts.buttonWords = i % 5;
    r.counts.javaWords = i % 3;
    r.counts.charsWithSpaces = 6 * i + 1;
    r.counts.charsWithoutSpaces = 5 * i;
    r.counts.linesWithSpaces = i / 55 + 1;
    r.counts.linesWithoutSpaces = i / 66;
    // Bits 0 to 5 of i set the six options, so 64 successive records go through every combination.
    r.options.invertedComma = i & 1;
    r.options.hyphen = i & 2;
    r.options.verticalStroke = i & 4;
    r.options.slash = i & 8;
    r.options.equal = i & 16;
    r.options.user = i & 32;
    // The day stays at 28 or below, which makes every date valid in every month. For 45 this gives
    // 2020 + 3, month 1 + 9 and day 1 + 17: 2023-10-18.
    r.date = year{2020 + i % 7} / month{static_cast<unsigned>(1 + i % 12)} /
             day{static_cast<unsigned>(1 + i % 28)};
    return r;
}

// The line the reader prints for a record: the path as stored (cut, trailing spaces dropped).
std::string ExpectedLine(const SummaryRecord& r) {
    // A plain cut at 128 bytes is enough here, as the long paths from MakeRecord have no
    // multi-byte letters that it could split.
    std::string path = r.path.size() > 128 ? r.path.substr(0, 128) : r.path;
    std::string line = path;
    // Columns() gives the numbers in the order of the fields, the total included, although
    // MakeRecord never sets a total.
    for (std::int64_t v : r.counts.Columns()) {
        line += "|" + std::to_string(v);
    }
    for (bool b : {r.options.invertedComma, r.options.hyphen, r.options.verticalStroke,
                   r.options.slash, r.options.equal}) {
        line += b ? "|T" : "|F";
    }
    // USERDELIM is a text field of two characters and not a logical one, so its leading space
    // reaches the reader's output.
    line += r.options.user ? "| T" : "| F";
    char date[16];
    std::snprintf(date, sizeof date, "|%04d%02u%02u", static_cast<int>(r.date.year()),
                  static_cast<unsigned>(r.date.month()), static_cast<unsigned>(r.date.day()));
    return line + date;
}

// Gives each test a valid template and an open working file with no records. Members are destroyed
// in reverse order, so file_ goes before the folder that holds it.
class WorkingFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        templatePath_ = dir_.path() / "config.ql1";
        WriteBytes(templatePath_, BuildSummaryTemplate());
        file_.emplace(SummaryWorkingFile::Create(templatePath_, dir_.path(), "14:05:06"));
    }

    TempDir dir_;
    fs::path templatePath_;
    std::optional<SummaryWorkingFile> file_;
};

// ---- Record layout ------------------------------------------------------------------------

TEST(SummaryRecord, LayoutOfEveryField) {
    // The offsets follow from the widths: flag at 0, path at 1, ten numbers from 129, five logical
    // values from 239, user delimiters at 244, date at 246. MakeRecord(45) supplies values that
    // differ from field to field, and a short path shows the padding with spaces.
    SummaryRecord r = MakeRecord(45);
    r.path = "/a/b.htm";
    r.counts.charsWithSpaces = 12345678901;  // eleven digits still fit
    const std::string bytes = EncodeSummaryRecord(r);
    ASSERT_EQ(bytes.size(), 254u);
    EXPECT_EQ(bytes[0], ' ');
    EXPECT_EQ(bytes.substr(1, 128), "/a/b.htm" + std::string(120, ' '));
    EXPECT_EQ(bytes.substr(129, 11), "         45");
    EXPECT_EQ(bytes.substr(129 + 5 * 11, 11), "         54");  // 45 + 6 + 3 + 0 + 0
    EXPECT_EQ(bytes.substr(129 + 6 * 11, 11), "12345678901");
    EXPECT_EQ(bytes.substr(239, 5), "TFTTF");  // 45 = 0b101101: ', |, / on; - and = off
    EXPECT_EQ(bytes.substr(244, 2), " T");
    EXPECT_EQ(bytes.substr(246, 8), "20231018");
}

// The field has 128 bytes, not characters. A letter that would cross its end is left out whole and
// replaced by padding, so the stored path stays valid UTF-8.
TEST(SummaryRecord, PathsAreCutAtACharacterBoundary) {
    const std::string e = "\u00E9";     // two bytes
    const std::string euro = "\u20AC";  // three bytes
    const struct {
        std::string path;
        std::string stored;  // field 2 without its padding
    } cases[] = {
        {"", ""},
        {std::string(128, 'a'), std::string(128, 'a')},
        {std::string(129, 'a'), std::string(128, 'a')},
        {std::string(127, 'a') + e, std::string(127, 'a')},
        {std::string(126, 'a') + e + "b", std::string(126, 'a') + e},
        {std::string(126, 'a') + euro, std::string(126, 'a')},
        {std::string(125, 'a') + euro + "z", std::string(125, 'a') + euro},
        {"/tmp/a\x1A"
         "b\tc",
         "/tmp/a?b?c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.size());
        SummaryRecord r;
        r.path = c.path;
        r.date = year{2024} / month{2} / day{3};
        const std::string bytes = EncodeSummaryRecord(r);
        ASSERT_EQ(bytes.size(), 254u);
        EXPECT_EQ(bytes.substr(1, 128), c.stored + std::string(128 - c.stored.size(), ' '));
        // 0x1A marks the end of a dBase file, so a record that contained it could cut the data
        // short for a reader.
        EXPECT_EQ(bytes.find('\x1A'), std::string::npos);
    }
}

// Twelve digits do not fit the eleven columns. The field is filled with asterisks instead of
// growing, which would move all later fields; the date still begins at 246.
TEST(SummaryRecord, CountsTooWideForTheFieldKeepTheLayout) {
    SummaryRecord r;
    r.counts.textWords = 123456789012;  // twelve digits
    r.date = year{2024} / month{2} / day{3};
    const std::string bytes = EncodeSummaryRecord(r);
    ASSERT_EQ(bytes.size(), 254u);
    EXPECT_EQ(bytes.substr(129, 11), std::string(11, '*'));
    EXPECT_EQ(bytes.substr(246, 8), "20240203");
}

// ---- Template -----------------------------------------------------------------------------

TEST(SummaryTemplate, BytesMeetTheRequirements) {
    const std::string t = BuildSummaryTemplate();
    EXPECT_EQ(CheckSummaryTemplate(t), "");
    // The header and the end-of-file byte, with no record between them.
    ASSERT_EQ(t.size(), kSummaryHeaderLength + 1);
    EXPECT_EQ(static_cast<unsigned char>(t[0]), 0x03);
    EXPECT_EQ(t.substr(4, 4), std::string(4, '\0'));
    // Two-byte numbers with the low byte first. The header length is 32 bytes, 32 for each of the
    // 18 fields and one terminator: 32 + 576 + 1 = 609.
    EXPECT_EQ(static_cast<unsigned char>(t[8]) | static_cast<unsigned char>(t[9]) << 8, 609);
    EXPECT_EQ(static_cast<unsigned char>(t[10]) | static_cast<unsigned char>(t[11]) << 8, 254);
    EXPECT_EQ(t[t.size() - 2], '\x0D');
    EXPECT_EQ(t.back(), '\x1A');
    // OpenForAppend cuts at the first 0x1A among the last 128 bytes. Another one in this part of
    // the header would make it cut into the field list.
    EXPECT_EQ(t.substr(t.size() - 128, 127).find('\x1A'), std::string::npos);
}

TEST(SummaryTemplate, TheBuiltFileIsTheGeneratedOneAndDbfreadReadsIt) {
    // The build places the template beside the counting program, so its folder is found from the
    // program's path.
    const fs::path built = fs::path(QUILLET_COUNT_BIN).parent_path() / "config.ql1";
    ASSERT_TRUE(fs::exists(built)) << built;
    EXPECT_EQ(ReadBytes(built), BuildSummaryTemplate());
    TempDir dir;
    const std::vector<std::string> lines = ReadWithDbfread(built, dir.path());
    // Two lines only, the count and the fields, since the template has no records.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[1], kFieldLine);
}

TEST(SummaryTemplate, DamagedTemplatesAreRefused) {
    const std::string good = BuildSummaryTemplate();
    // Gives a copy of the good template with one byte changed, so each case is damaged in just one
    // place.
    auto with = [&](std::size_t at, char c) {
        std::string t = good;
        t[at] = c;
        return t;
    };
    // Offset 10 is the low byte of the record length, 0xFD being 253, and 4 the low byte of the
    // record count. 32 + 32 * 3 + 16 is the width byte of the fourth field, set to 10 in place of
    // 11. Taking off two bytes removes the terminator together with the end-of-file byte.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in the header", good.substr(0, 20)},
        {"cut in the fields", good.substr(0, 300)},
        {"without its terminator", good.substr(0, good.size() - 2)},
        {"record length 253", with(10, '\xFD')},
        {"a record counted", with(4, '\x01')},
        {"a wrong width", with(32 + 32 * 3 + 16, '\x0A')},
        {"an end-of-file byte in the header", with(good.size() - 20, '\x1A')},
        {"something after the end-of-file byte", good + "x"},
        {"a record after the header", good.substr(0, good.size() - 1) + std::string(254, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(CheckSummaryTemplate(c.bytes), "");
    }
    // Without the end-of-file byte, and with other field names and date, it is still good.
    EXPECT_EQ(CheckSummaryTemplate(good.substr(0, good.size() - 1)), "");
    EXPECT_EQ(CheckSummaryTemplate(with(33, 'Z')), "");
    EXPECT_EQ(CheckSummaryTemplate(with(1, '\x63')), "");
}

// ---- Copying and opening for append -------------------------------------------------------

TEST(CopyFileBuffered, CopiesEveryByteAroundTheBlockSize) {
    TempDir dir;
    // Sizes just below, at and above one block of 8192 bytes, two full blocks, and an empty file,
    // where a copy loop most easily loses or repeats a part.
    for (std::size_t size : {0u, 1u, 8191u, 8192u, 8193u, 16384u, 20000u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // The pattern repeats every 251 bytes, which does not divide 8192, so a block that is
            // repeated or out of place changes the result.
            bytes[i] = static_cast<char>((i * 7 + size) % 251);
        }
        const fs::path source = dir.path() / "source.bin";
        const fs::path destination = dir.path() / "copy.bin";
        WriteBytes(source, bytes);
        // Longer than the two smallest sources, so a copy that wrote over the old bytes without
        // shortening the file would leave a rest behind.
        WriteBytes(destination, "an older, longer file that is replaced entirely");
        CopyFileBuffered(source, destination);
        EXPECT_EQ(ReadBytes(destination), bytes);
    }
}

TEST(CopyFileBuffered, Messages) {
    TempDir dir;
    const fs::path source = dir.path() / "source.bin";
    WriteBytes(source, "data");
    const fs::path existing = dir.path() / "existing.bin";
    WriteBytes(existing, "keep me");

    // The source has to be opened before the destination is touched; otherwise the existing file
    // would be lost to a copy that cannot succeed.
    EXPECT_EQ(ThrownMessage([&] { CopyFileBuffered(dir.path() / "none.bin", existing); }),
              "Cannot open file " + (dir.path() / "none.bin").string());
    EXPECT_EQ(ReadBytes(existing), "keep me");

    const fs::path missingFolder = dir.path() / "missing" / "copy.bin";
    EXPECT_EQ(ThrownMessage([&] { CopyFileBuffered(source, missingFolder); }),
              "Cannot create file " + missingFolder.string());
    EXPECT_FALSE(fs::exists(missingFolder.parent_path()));

    // A relative destination is named by its full path.
    const fs::path cwd = fs::current_path();
    // Changes the folder of the whole process. It is set back before the result is checked, so the
    // later tests are not affected.
    fs::current_path(dir.path());
    const std::string message =
        ThrownMessage([&] { CopyFileBuffered(source, "existing.bin/../x/y.bin"); });
    fs::current_path(cwd);
    // The name is tidied as text: \"existing.bin/..\" drops out, although existing.bin is a file
    // and not a folder one could go up from.
    EXPECT_EQ(message, "Cannot create file " + (dir.path() / "x" / "y.bin").string());

    // A destination that is a folder cannot be replaced; nothing is left behind.
    fs::create_directory(dir.path() / "folder");
    EXPECT_EQ(ThrownMessage([&] { CopyFileBuffered(source, dir.path() / "folder"); }),
              "Cannot create file " + (dir.path() / "folder").string());
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    // A temporary file left by one of the failed copies would make a fourth entry.
    EXPECT_EQ(entries, 3u);  // source, existing and the folder
}

// Looks only at the last 128 bytes and cuts at the first 0x1A there, so new records overwrite the
// old end mark and all that follows it. Without one in that range nothing is cut.
TEST(OpenForAppend, CutsAtTheFirstEndOfFileByteAmongTheLast128) {
    const std::string header(200, 'h');
    // In \"one exactly 128 from the end\" the file has 129 bytes, the search starts at index 1 and
    // finds the byte there, so 1 byte is kept. One place earlier, at index 0, it is out of reach
    // and all 129 bytes stay. With two in the tail the first decides: 200 + 2 = 202.
    const struct {
        const char* what;
        std::string bytes;
        std::size_t kept;
    } cases[] = {
        {"empty", "", 0},
        {"no end-of-file byte", header, 200},
        {"final end-of-file byte", header + "\x1A", 200},
        {"two in the tail",
         header + "ab\x1A"
                  "cd\x1A",
         202},
        {"short file",
         "ab\x1A"
         "cd",
         2},
        {"only an end-of-file byte", "\x1A", 0},
        {"one before the tail", "\x1A" + header, 201},
        {"one exactly 128 from the end", "x\x1A" + std::string(127, 'y'), 1},
        {"one 129 from the end", "\x1A" + std::string(128, 'y'), 129},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = dir.path() / "f.dbf";
        WriteBytes(p, c.bytes);
        std::FILE* f = OpenForAppend(p);
        ASSERT_NE(f, nullptr);
        // The marker shows both where the cut was made and that writing goes on from there. The
        // file is closed before it is read, as the text may still be in the stream's buffer.
        std::fputs("NEXT", f);
        std::fclose(f);
        EXPECT_EQ(ReadBytes(p), c.bytes.substr(0, c.kept) + "NEXT");
    }
    EXPECT_EQ(ThrownMessage([&] { OpenForAppend(dir.path() / "none"); }),
              "Cannot open file " + (dir.path() / "none").string());
}

// ---- The working file ---------------------------------------------------------------------

TEST(WorkingFileName, HiddenAndWithoutColons) {
    // The leading dot hides the file on Unix. Colons and slashes become underscores, a slash
    // because it would otherwise name a folder; the space before PM stays.
    EXPECT_EQ(WorkingFileName("14:05:06"), ".14_05_06.tmp");
    EXPECT_EQ(WorkingFileName("2:05:06 PM"), ".2_05_06 PM.tmp");
    EXPECT_EQ(WorkingFileName("14/05"), ".14_05.tmp");
}

TEST(SummaryWorkingFileCreate, MissingAndDamagedTemplates) {
    TempDir dir;
    EXPECT_EQ(ThrownMessage([&] {
                  SummaryWorkingFile::Create(dir.path() / "config.ql1", dir.path(), "1:2:3");
              }),
              "Config.ql1 not found.\rQuillet cannot run without this file");
    WriteBytes(dir.path() / "config.ql1", BuildSummaryTemplate().substr(0, 100));
    const std::string message = ThrownMessage(
        [&] { SummaryWorkingFile::Create(dir.path() / "config.ql1", dir.path(), "1:2:3"); });
    // Only the beginning and the end of the message are fixed, not the reason given in the
    // brackets.
    EXPECT_EQ(message.rfind("Config.ql1 is damaged (", 0), 0u) << message;
    EXPECT_NE(message.find(").\rQuillet cannot run without this file"), std::string::npos);
    // No working file may stay behind when the template is refused.
    EXPECT_FALSE(fs::exists(dir.path() / ".1_2_3.tmp"));
}

TEST_F(WorkingFileTest, CreatedFromTheTemplateHiddenAndOpen) {
    EXPECT_EQ(file_->Path(), dir_.path() / ".14_05_06.tmp");
    EXPECT_EQ(file_->TemplatePath(), templatePath_);
    EXPECT_TRUE(file_->IsOpen());
    EXPECT_EQ(file_->RecordCount(), 0);
    // Opening for append has cut the template's end-of-file byte.
    const std::string t = BuildSummaryTemplate();
    // What remains is the header alone, ready for the first record to follow directly.
    EXPECT_EQ(ReadBytes(file_->Path()), t.substr(0, t.size() - 1));

    // A second program started in the same second gets its own file.
    SummaryWorkingFile second = SummaryWorkingFile::Create(templatePath_, dir_.path(), "14:05:06");
    EXPECT_EQ(second.Path(), dir_.path() / ".14_05_06-2.tmp");
    file_->AppendSummaryRecord(MakeRecord(1));
    // A record added to the first file must not reach the second, which is still one header long.
    EXPECT_EQ(fs::file_size(second.Path()), t.size() - 1);
}

// The file is read through another handle while it is open, so a record still waiting in a buffer
// would be missing. Until Finish there is no end-of-file byte: the size is 609 + 254 * i.
TEST_F(WorkingFileTest, EveryRecordIsFlushed) {
    for (int i = 1; i <= 3; ++i) {
        file_->AppendSummaryRecord(MakeRecord(i));
        EXPECT_EQ(file_->RecordCount(), i);
        // Read by another handle, without closing the working file.
        const std::string bytes = ReadBytes(file_->Path());
        ASSERT_EQ(bytes.size(), kSummaryHeaderLength + static_cast<std::size_t>(i) * 254);
        EXPECT_EQ(bytes.substr(bytes.size() - 254), EncodeSummaryRecord(MakeRecord(i)));
    }
}

TEST_F(WorkingFileTest, ScratchFileExportsWhatAKeptFileExports) {
    // A scratch file keeps its records in the stream's buffer; the export writes them first.
    SummaryWorkingFile scratch = SummaryWorkingFile::Create(templatePath_, dir_.path(), "14:05:07",
                                                            WorkingFileUse::kScratch);
    for (int i = 0; i < 300; ++i) {
        file_->AppendSummaryRecord(MakeRecord(i));
        scratch.AppendSummaryRecord(MakeRecord(i));
    }
    EXPECT_EQ(scratch.RecordCount(), 300);
    file_->ExportDbf(dir_.path() / "kept.dbf");
    scratch.ExportDbf(dir_.path() / "scratch.dbf");
    EXPECT_EQ(ReadBytes(dir_.path() / "scratch.dbf"), ReadBytes(dir_.path() / "kept.dbf"));
    // The export has read the working file from the start, so the next record must still be added
    // at the end. Finish then writes out what is in the buffer.
    scratch.AppendSummaryRecord(MakeRecord(300));
    scratch.Finish();
    const std::string finished = ReadBytes(dir_.path() / WorkingFileName("14:05:07"));
    ASSERT_EQ(finished.size(), kSummaryHeaderLength + 301u * 254 + 1);
    // Record 300, the one added after the export, begins right after the header and the 300
    // records before it.
    EXPECT_EQ(finished.substr(kSummaryHeaderLength + 300u * 254, 254),
              EncodeSummaryRecord(MakeRecord(300)));
}

// This use keeps only the number. All calls must work without a file behind them, apart from the
// export, which throws as it has nothing to copy.
TEST_F(WorkingFileTest, CountOnlyFileCountsRecordsWithoutWritingThem) {
    const auto filesInFolder = [&] {
        return std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator());
    };
    const auto before = filesInFolder();
    SummaryWorkingFile counting = SummaryWorkingFile::Create(templatePath_, dir_.path(), "14:05:08",
                                                             WorkingFileUse::kCountOnly);
    for (int i = 0; i < 5; ++i)
        counting.AppendSummaryRecord(MakeRecord(i));
    // Nothing is encoded when nothing is written, so an empty record has to count like any other:
    // 5 + 1 = 6.
    counting.AppendEncodedRecord({});
    EXPECT_EQ(counting.RecordCount(), 6);
    EXPECT_FALSE(counting.WritesRecords());
    EXPECT_THROW(counting.ExportDbf(dir_.path() / "none.dbf"), Error);
    counting.Reset();
    EXPECT_EQ(counting.RecordCount(), 0);
    counting.Finish();
    // Nothing was written to the disk, not even the file itself.
    EXPECT_TRUE(counting.Path().empty());
    EXPECT_EQ(filesInFolder(), before);
}

// An export without records equals the template byte for byte: count 0 in the header, and the
// end-of-file byte that opening had cut put back. After a reset the two old records must leave no
// trace.
TEST_F(WorkingFileTest, ExportRightAfterCreationOrResetHoldsNoRecords) {
    const fs::path first = dir_.path() / "first.dbf";
    file_->ExportDbf(first);
    EXPECT_EQ(ReadBytes(first), BuildSummaryTemplate());

    file_->AppendSummaryRecord(MakeRecord(1));
    file_->AppendSummaryRecord(MakeRecord(2));
    file_->Reset();
    EXPECT_EQ(file_->RecordCount(), 0);
    const fs::path second = dir_.path() / "second.dbf";
    file_->ExportDbf(second);
    EXPECT_EQ(ReadBytes(second), BuildSummaryTemplate());
    const std::vector<std::string> lines = ReadWithDbfread(second, dir_.path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0");
}

TEST_F(WorkingFileTest, ExportsReadBackWithDbfread) {
    // 70000 records need the third byte of the count, which a 16-bit count would lose.
    const struct {
        int records;
        std::string countBytes;
    } cases[] = {
        {255, std::string("\xFF\x00\x00\x00", 4)},
        {300, std::string("\x2C\x01\x00\x00", 4)},
        {70000, std::string("\x70\x11\x01\x00", 4)},
    };
    std::vector<std::string> expected;
    int appended = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        // An export leaves the records in place, so without this the 255 records of the first
        // round would be counted again in the second.
        file_->Reset();
        expected.clear();
        for (appended = 0; appended < c.records; ++appended) {
            const SummaryRecord r = MakeRecord(appended);
            file_->AppendSummaryRecord(r);
            expected.push_back(ExpectedLine(r));
        }
        const fs::path target = dir_.path() / ("export" + std::to_string(c.records) + ".dbf");
        file_->ExportDbf(target);
        const std::string bytes = ReadBytes(target);
        ASSERT_EQ(bytes.size(), kSummaryHeaderLength + 254u * c.records + 1);
        EXPECT_EQ(bytes.substr(4, 4), c.countBytes);
        // The three date bytes of the header are taken over from the template, not set to the day
        // of the export.
        EXPECT_EQ(bytes.substr(1, 3), BuildSummaryTemplate().substr(1, 3));
        EXPECT_EQ(bytes.back(), '\x1A');
        // The first 0x1A found is the last byte of the file, so none stands in the header or in a
        // record.
        EXPECT_EQ(bytes.find('\x1A'), bytes.size() - 1);

        const std::vector<std::string> lines = ReadWithDbfread(target, dir_.path());
        // The two extra lines are the count and the field list. Fatal, as the loop below indexes
        // lines by the number of expected records.
        ASSERT_EQ(lines.size(), expected.size() + 2);
        EXPECT_EQ(lines[0], std::to_string(c.records));
        EXPECT_EQ(lines[1], kFieldLine);
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Counts every mismatch but reports only the first three, since a shift by one record
            // would otherwise print tens of thousands of failures.
            if (lines[i + 2] != expected[i] && ++mismatches <= 3) {
                ADD_FAILURE() << "record " << i << ": " << lines[i + 2] << " != " << expected[i];
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
    // The finished working file is a whole dBase file, its header counting its records.
    file_->Finish();
    const std::vector<std::string> lines = ReadWithDbfread(file_->Path(), dir_.path());
    ASSERT_EQ(lines.size(), 70002u);
    EXPECT_EQ(lines[0], "70000");
    EXPECT_EQ(lines.back(), expected.back());
}

// Exporting does not empty the working file: records 1 and 2 are in both exports, and record 3
// follows them without a gap or an old end-of-file byte.
TEST_F(WorkingFileTest, SecondExportHoldsBothPeriodsBackToBack) {
    file_->AppendSummaryRecord(MakeRecord(1));
    file_->AppendSummaryRecord(MakeRecord(2));
    file_->ExportDbf(dir_.path() / "a.dbf");
    file_->AppendSummaryRecord(MakeRecord(3));
    const fs::path b = dir_.path() / "b.dbf";
    file_->ExportDbf(b);
    EXPECT_EQ(file_->RecordCount(), 3);
    const std::string bytes = ReadBytes(b);
    const std::string t = BuildSummaryTemplate();
    std::string expected = t.substr(0, t.size() - 1) + EncodeSummaryRecord(MakeRecord(1)) +
                           EncodeSummaryRecord(MakeRecord(2)) + EncodeSummaryRecord(MakeRecord(3)) +
                           "\x1A";
    // Offset 4 is the low byte of the record count, which is 0 in the template.
    expected[4] = 3;
    EXPECT_EQ(bytes, expected);
}

TEST_F(WorkingFileTest, FailedExportLeavesTheWorkingFileIntact) {
    file_->AppendSummaryRecord(MakeRecord(1));
    const std::string before = ReadBytes(file_->Path());
    // The folder is missing, and the export must fail without creating it.
    const fs::path missing = dir_.path() / "missing" / "out.dbf";
    EXPECT_EQ(ThrownMessage([&] { file_->ExportDbf(missing); }),
              "Cannot create file " + missing.string());
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    // A target that is a folder fails at the rename; no temporary file stays.
    fs::create_directory(dir_.path() / "taken.dbf");
    EXPECT_EQ(ThrownMessage([&] { file_->ExportDbf(dir_.path() / "taken.dbf"); }),
              "Cannot create file " + (dir_.path() / "taken.dbf").string());
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(file_->IsOpen());
    EXPECT_EQ(ReadBytes(file_->Path()), before);
    // The working file must still be open and at its end after both failures: the second record is
    // added, and the export counts 2.
    file_->AppendSummaryRecord(MakeRecord(2));
    file_->ExportDbf(dir_.path() / "ok.dbf");
    EXPECT_EQ(ReadBytes(dir_.path() / "ok.dbf")[4], 2);
}

// With the template gone a new empty file cannot be made. Reset has to find that out before it
// gives up the old file, or the records already counted would be lost.
TEST_F(WorkingFileTest, FailedResetKeepsTheRecordsAndTheCount) {
    file_->AppendSummaryRecord(MakeRecord(1));
    const std::string before = ReadBytes(file_->Path());
    fs::remove(templatePath_);
    EXPECT_EQ(ThrownMessage([&] { file_->Reset(); }),
              "Config.ql1 not found.\rQuillet cannot run without this file");
    EXPECT_EQ(file_->RecordCount(), 1);
    EXPECT_TRUE(file_->IsOpen());
    EXPECT_EQ(ReadBytes(file_->Path()), before);
    file_->AppendSummaryRecord(MakeRecord(2));
    EXPECT_EQ(file_->RecordCount(), 2);
}

// Appending after Finish must fail, because a record placed behind the end-of-file byte would not
// belong to the data. The finished file has 609 + 254 + 1 bytes.
TEST_F(WorkingFileTest, FinishWritesTheEndOfFileByteAndCloses) {
    file_->AppendSummaryRecord(MakeRecord(5));
    file_->Finish();
    EXPECT_FALSE(file_->IsOpen());
    const std::string bytes = ReadBytes(file_->Path());
    ASSERT_EQ(bytes.size(), kSummaryHeaderLength + 254 + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(ThrownMessage([&] { file_->AppendSummaryRecord(MakeRecord(6)); }),
              "Cannot open file " + file_->Path().string());
    file_->Finish();  // a second finish adds nothing
    EXPECT_EQ(ReadBytes(file_->Path()), bytes);
}

}  // namespace
