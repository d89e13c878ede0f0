/*
 * Checks the way of a document from raw bytes to UTF-8 text and back. DecodeDocument picks an
 * encoding from the bytes and an optional HTTP charset, and returns the text with the encoding
 * name and a BOM flag. EncodeForSave takes that text and name to produce bytes again, so the name
 * is what ties the two directions together. IsValidUtf8 is tested by itself first and then serves
 * as a check on decoded text.
 */
#include "text/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace quillet {
namespace {

using namespace std::string_literals;

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsTheRest) {
    struct Case {
        // A std::string built with the s suffix keeps embedded NUL bytes; a plain literal would
        // end at the first one.
        std::string bytes;
        bool valid;
    };
    // The long samples place the bad byte at different offsets: index 13 lies inside the second
    // group of eight bytes, index 16 is a single byte left over after two full groups. A check
    // that takes eight bytes at a time has to catch both.
    const Case cases[] = {
        {"", true},
        {"plain ascii text", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\0"s, true},
        {"\x80", false},
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x80\x80", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF0\x80\x80\x80", false},  // overlong
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},  // cut short at the end
        {"\xE2\x82x", false},
        {"\xFF", false},
        {"0123456789abc\xE9xyz", false},  // past the first eight-byte step
        {"0123456789abcdef\xE9", false},  // the very last byte
        {"0123456789abcdef\xC3\xA9", true},
    };
    for (const Case& c : cases) {
        // These cases have no name, and the bytes may hold NUL or broken sequences, so they are
        // printed in escaped form.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    }
}

// Bytes below 0x80 and from 0xA0 up keep their number as code point; in between, Windows-1252 has
// its own table, such as 0x80 for the euro sign.
TEST(Windows1252ToUnicode, MapsEveryByte) {
    EXPECT_EQ(Windows1252ToUnicode('A'), U'A');
    EXPECT_EQ(Windows1252ToUnicode(0x00), U'\0');
    EXPECT_EQ(Windows1252ToUnicode(0x80), U'\u20AC');
    EXPECT_EQ(Windows1252ToUnicode(0x93), U'\u201C');
    EXPECT_EQ(Windows1252ToUnicode(0x96), U'\u2013');
    EXPECT_EQ(Windows1252ToUnicode(0x9F), U'\u0178');
    EXPECT_EQ(Windows1252ToUnicode(0xA0), U'\u00A0');
    EXPECT_EQ(Windows1252ToUnicode(0xE9), U'\u00E9');
    // Windows-1252 assigns no character to these five bytes. They map to the control character of
    // the same number, so that they can be written back unchanged.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(Windows1252ToUnicode(static_cast<unsigned char>(b)), char32_t(b));
    }
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    // Charset named by the server, empty when there is none. It is a hint that a BOM, valid UTF-8
    // or a known declaration in the document overrides.
    std::string httpCharset;
    std::string text;
    // Expected name as reported, which keeps the spelling of the declaration (KOI8-R stays in
    // capitals), except that iso-8859-1 becomes windows-1252 and a declared utf-16 becomes UTF-8.
    std::string encoding;
    bool hadBom;
};

// The cases fix an order of precedence: a BOM wins over a declaration, valid UTF-8 over the HTTP
// charset, a known declaration over the HTTP charset, and windows-1252 is the last resort. UTF-16
// without a BOM needs an even length and enough NUL bytes, all on one side of the byte pairs.
TEST(DecodeDocument, ChoosesTheEncoding) {
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\xBF" followed directly by "caf" would be read as one longer escape. The surrogate sample
    // 3D D8 00 DE is the pair D83D DE00, which gives 0x10000 + 0x3D x 0x400 + 0x200 = U+1F600.
    const DecodeCase cases[] = {
        {"utf-8 bom",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "", "caf\u00E9", "UTF-8", true},
        {"utf-8 bom beats a declaration", "\xEF\xBB\xBF<meta charset=koi8-r>\xC3\xA9", "",
         "<meta charset=koi8-r>\u00E9", "UTF-8", true},
        {"utf-8 bom with a stray byte",
         "\xEF\xBB\xBF"
         "a\xE9",
         "", "a\u00E9", "UTF-8", true},
        {"utf-16le bom", "\xFF\xFEh\0i\0"s, "", "hi", "UTF-16LE", true},
        {"utf-16be bom", "\xFE\xFF\0h\0i"s, "", "hi", "UTF-16BE", true},
        {"utf-16le pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "", "\U0001F600", "UTF-16LE", true},
        {"utf-16le lone surrogate",
         "\xFF\xFE\x00\xD8"
         "a\0"s,
         "", "\uFFFDa", "UTF-16LE", true},
        {"utf-16le odd byte",
         "\xFF\xFE"
         "a\0b"s,
         "", "a\uFFFD", "UTF-16LE", true},
        {"utf-16le without bom", "H\0i\0 \0t\0h\0e\0r\0e\0"s, "", "Hi there", "UTF-16LE", false},
        {"utf-16be without bom", "\0H\0i\0 \0y\0o\0u"s, "", "Hi you", "UTF-16BE", false},
        {"utf-16le without bom, with Latin and Han", "c\0a\0f\0\xE9\0 \0\x2D\x4E"s, "",
         "caf\u00E9 \u4E2D", "UTF-16LE", false},
        {"nul bytes on both sides are no utf-16", "a\0b\0\0c\0d"s, "", "a\0b\0\0c\0d"s, "UTF-8",
         false},
        {"few nul bytes are no utf-16", "ab\0c\0defgh"s, "", "ab\0c\0defgh"s, "UTF-8", false},
        {"an odd length is no utf-16", "a\0b\0c"s, "", "a\0b\0c"s, "UTF-8", false},
        {"valid utf-8", "caf\xC3\xA9 \xF0\x9F\x98\x80", "koi8-r", "caf\u00E9 \U0001F600", "UTF-8",
         false},
        {"ascii", "<p>plain</p>", "", "<p>plain</p>", "UTF-8", false},
        {"latin bytes", "caf\xE9", "", "caf\u00E9", "windows-1252", false},
        {"windows quotes", "\x93quoted\x94 \x96", "", "\u201Cquoted\u201D \u2013", "windows-1252",
         false},
        {"undefined byte", "a\x81", "", "a\u0081", "windows-1252", false},
        {"nul kept", "a\0b\xE9"s, "", "a\0b\u00E9"s, "windows-1252", false},
        {"meta charset", "<meta charset=\"iso-8859-2\">\xB1", "",
         "<meta charset=\"iso-8859-2\">\u0105", "iso-8859-2", false},
        {"meta charset unquoted", "<META CHARSET=koi8-r>\xC1", "", "<META CHARSET=koi8-r>\u0430",
         "koi8-r", false},
        {"http-equiv",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">\xC1", "",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">\u0430", "koi8-r",
         false},
        {"http-equiv other order",
         "<meta content='text/html;charset=KOI8-R' http-equiv=content-type>\xC1", "",
         "<meta content='text/html;charset=KOI8-R' http-equiv=content-type>\u0430", "KOI8-R",
         false},
        {"content without http-equiv", "<meta name=x content=\"charset=koi8-r\">\xC1", "",
         "<meta name=x content=\"charset=koi8-r\">\u00C1", "windows-1252", false},
        {"xml declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\xB1", "",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\u0105", "ISO-8859-2", false},
        {"http charset", "\xB1", "iso-8859-2", "\u0105", "iso-8859-2", false},
        {"declaration beats http", "<meta charset=koi8-r>\xC1", "iso-8859-2",
         "<meta charset=koi8-r>\u0430", "koi8-r", false},
        {"unknown declaration falls to http", "<meta charset=x-bogus>\xB1", "iso-8859-2",
         "<meta charset=x-bogus>\u0105", "iso-8859-2", false},
        {"unknown everywhere", "<meta charset=x-bogus>\xE9", "nope", "<meta charset=x-bogus>\u00E9",
         "windows-1252", false},
        {"latin-1 label is windows-1252", "<meta charset=iso-8859-1>\x93", "",
         "<meta charset=iso-8859-1>\u201C", "windows-1252", false},
        {"declared utf-8 with a stray byte", "<meta charset=utf-8>\xC3\xA9\xE9", "",
         "<meta charset=utf-8>\u00E9\u00E9", "UTF-8", false},
        {"declared utf-16 means utf-8", "<meta charset=utf-16>\xC3\xA9\xE9", "",
         "<meta charset=utf-16>\u00E9\u00E9", "UTF-8", false},
        {"declaration in a comment", "<!-- <meta charset=koi8-r> -->\xC1", "",
         "<!-- <meta charset=koi8-r> -->\u00C1", "windows-1252", false},
        {"iconv bad byte inside",
         "<meta charset=euc-jp>\xA4\xA2\xA4"
         "A",
         "", "<meta charset=euc-jp>\u3042\u00A4A", "euc-jp", false},
        {"iconv cut at the end", "<meta charset=euc-jp>\xA4\xA2\xA4", "",
         "<meta charset=euc-jp>\u3042\u00A4", "euc-jp", false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedDocument doc = DecodeDocument(c.bytes, c.httpCharset);
        // A byte that does not fit the chosen encoding is not dropped: in UTF-8 and EUC-JP samples
        // it is read alone, E9 as U+00E9 and A4 as U+00A4. Broken UTF-16 gives U+FFFD instead.
        EXPECT_EQ(doc.text, c.text);
        EXPECT_EQ(doc.encoding, c.encoding);
        EXPECT_EQ(doc.hadBom, c.hadBom);
        EXPECT_TRUE(IsValidUtf8(doc.text));
    }
}

TEST(DecodeDocument, DeclarationFarIntoTheDocumentIsIgnored) {
    std::string bytes(5000, ' ');
    // The final byte C1 makes the input invalid as UTF-8. Without it the spaces and the tag would
    // be plain ASCII, and the result would be UTF-8 whether or not the declaration was seen.
    bytes += "<meta charset=koi8-r>\xC1";
    EXPECT_EQ(DecodeDocument(bytes).encoding, "windows-1252");
}

TEST(DecodeDocument, EveryByteValueDecodes) {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    DecodedDocument doc = DecodeDocument(bytes);
    EXPECT_EQ(doc.encoding, "windows-1252");
    EXPECT_TRUE(IsValidUtf8(doc.text));
    // Length counts characters, not bytes: 256 shows that each input byte became exactly one
    // character, including NUL and the five unassigned values.
    EXPECT_EQ(utf8::Length(doc.text), 256u);
}

// Characters the target charset lacks become decimal references: U+65E5 is written as &#26085; in
// windows-1252. UTF-16 output starts with a BOM, and an empty or unknown name gives UTF-8.
TEST(EncodeForSave, WritesTheEncodingItWasReadIn) {
    struct Case {
        const char* name;
        std::string text;
        std::string encoding;
        std::string bytes;
    };
    const Case cases[] = {
        {"utf-8", "caf\u00E9 \U0001F600", "UTF-8", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"empty name", "caf\u00E9", "", "caf\xC3\xA9"},
        {"windows-1252", "caf\u00E9 \u201Cx\u201D \u20AC", "windows-1252",
         "caf\xE9 \x93x\x94 \x80"},
        {"windows-1252 undefined", "\u0081\u009D", "windows-1252", "\x81\x9D"},
        {"windows-1252 reference", "\u65E5\U0001F600", "windows-1252", "&#26085;&#128512;"},
        {"iconv", "\u0430\u0431", "koi8-r", "\xC1\xC2"},
        {"iconv reference", "\u0430\u00E9x", "koi8-r", "\xC1&#233;x"},
        {"utf-16le", "h\U0001F600", "UTF-16LE", "\xFF\xFEh\0\x3D\xD8\x00\xDE"s},
        {"utf-16be", "hi", "UTF-16BE", "\xFE\xFF\0h\0i"s},
        {"unknown charset stays utf-8", "caf\u00E9", "x-bogus", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeForSave(c.text, c.encoding), c.bytes);
    }
}

// Bytes must survive reading and saving unchanged, including the unassigned 0x81. The UTF-16
// sample begins with a BOM because saving in that encoding writes one.
TEST(EncodeForSave, RoundTripsThroughDecode) {
    struct Case {
        std::string bytes;
        // Needed for the KOI8-R sample, whose bytes carry no declaration: without it they would be
        // read as windows-1252.
        std::string http;
    };
    const Case cases[] = {
        {"<meta charset=iso-8859-2>za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1", ""},
        {"caf\xE9 \x93\x94\x81", ""},
        {"\xFF\xFEh\0\x3D\xD8\x00\xDE"s, ""},
        {"\xC1\xC2\xC3", "koi8-r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        DecodedDocument doc = DecodeDocument(c.bytes, c.http);
        // The reported encoding has to be passed on, since the decoded text is UTF-8 whatever the
        // source was.
        EXPECT_EQ(EncodeForSave(doc.text, doc.encoding), c.bytes);
    }
}

}  // namespace
}  // namespace quillet
