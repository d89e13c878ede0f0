// The pure rules of fetching: the document name, the Content-Type pieces, the address read as a
// URL, and the link candidates a document offers.

#include "online/document_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "online/http_client.h"
#include "online/link_candidates.h"

namespace quillet {
namespace {

// The views point at string literals, which outlive the table. In the Sanitise test address holds
// a bare name and contentType stays unused.
struct NameCase {
    std::string_view address;
    std::string_view contentType;
    std::string_view expected;
};

// The name is the last part of the path that is not empty, once query and fragment are gone:
// docs/page.html?x=1 gives page.html and docs/ gives docs. With no path part left the result is
// document.htm. An .exe name becomes .htm only when the media type is text/html, and capitals in
// either make no difference. Percent escapes are not decoded, so ..%2F..%2Fx just loses its
// leading dots.
TEST(DocumentName, FromAddress) {
    const NameCase cases[] = {
        {"example.org", "", "document.htm"},
        {"example.org/", "", "document.htm"},
        {"http://example.org", "", "document.htm"},
        {"https://example.org/", "text/html", "document.htm"},
        {"example.org:8080", "", "document.htm"},
        {"example.org/docs/", "", "docs"},
        {"example.org/docs", "", "docs"},
        {"example.org/docs/page.html?x=1", "", "page.html"},
        {"http://example.org/docs/page.html?x=1&y=2", "text/html", "page.html"},
        // A "/" in the query does not pick the name; nor does a query right after the host.
        {"example.org/a?next=/b", "", "a"},
        {"example.org?x=1", "", "document.htm"},
        {"example.org/docs/?x=1", "", "docs"},
        {"example.org/page.html#top", "", "page.html"},
        {"example.org/setup.exe", "text/html", "setup.htm"},
        {"example.org/SETUP.EXE", "Text/HTML; charset=utf-8", "SETUP.htm"},
        {"example.org/setup.exe", "application/octet-stream", "setup.exe"},
        {"example.org/setup.exe", "", "setup.exe"},
        {"example.org/setup.exe.txt", "text/html", "setup.exe.txt"},
        // Names that would leave the folder or hide in it.
        {"example.org/.bashrc", "", "bashrc"},
        {"example.org/a/..", "", "document.htm"},
        {"example.org/..", "", "document.htm"},
        {"example.org//", "", "document.htm"},
        {"example.org/a\\b", "", "a_b"},
        {"example.org/a\x01"
         "b\x7F",
         "", "a_b_"},
        {"example.org/..%2F..%2Fx", "", "%2F..%2Fx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " | " + std::string(c.contentType));
        EXPECT_EQ(DocumentName(c.address, c.contentType), c.expected);
    }
}

TEST(DocumentName, LongNameIsCutAtACharacterBoundary) {
    const std::string ascii(300, 'a');
    EXPECT_EQ(DocumentName("example.org/" + ascii), std::string(255, 'a'));
    // 128 two-byte characters are 256 bytes: the last one does not fit whole.
    std::string accented;
    for (int i = 0; i < 128; ++i) {
        accented += "\xC3\xA9";
    }
    const std::string name = DocumentName("example.org/" + accented);
    // 127 whole characters make 254 bytes, which leaves one byte of the limit unused.
    EXPECT_EQ(name.size(), 254u);
    EXPECT_EQ(name, accented.substr(0, 254));
}

// A page whose name is too long is still a page of its kind: the cut falls in front of its
// extension, so a folder run still counts it.
TEST(DocumentName, LongNameKeepsItsExtension) {
    std::string accented;
    for (int i = 0; i < 128; ++i) {
        accented += "\xC3\xA9";
    }
    const std::string longExtension(300, 'e');
    // address and expected own their text because they are built by concatenation; views of those
    // temporaries would dangle before the loop reads them.
    struct LongNameCase {
        std::string address;
        std::string_view contentType;
        std::string expected;
    };
    // The stem gets what the extension leaves of 255 bytes: .html takes 5, so 250 letters stay,
    // and a.b. with .shtml takes 4 + 6, so 245 of the c stay. A stem of 250 with .html is exactly
    // 255 and is not cut. For the accented name 251 bytes are left for the stem, but only 125
    // whole characters fit, which makes 250 + 4 = 254.
    const LongNameCase cases[] = {
        {"example.org/" + std::string(300, 'a') + ".html", "", std::string(250, 'a') + ".html"},
        {"example.org/" + std::string(300, 'a') + ".htm?x=1", "", std::string(251, 'a') + ".htm"},
        {"example.org/" + std::string(251, 'a') + ".html", "", std::string(250, 'a') + ".html"},
        {"example.org/" + std::string(250, 'a') + ".html", "", std::string(250, 'a') + ".html"},
        {"example.org/a.b." + std::string(300, 'c') + ".shtml", "",
         "a.b." + std::string(245, 'c') + ".shtml"},
        // A character that does not fit whole is left out, in front of the extension.
        {"example.org/" + accented + ".htm", "", accented.substr(0, 250) + ".htm"},
        // An executable sent as a web page becomes .htm after the cut.
        {"example.org/" + std::string(300, 'a') + ".exe", "text/html",
         std::string(251, 'a') + ".htm"},
        // What follows the last dot is no extension when it is that long.
        {"example.org/a." + longExtension, "", ("a." + longExtension).substr(0, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.substr(0, 40));
        const std::string name = DocumentName(c.address, c.contentType);
        EXPECT_EQ(name, c.expected);
        // The limit counts bytes, as size() does, not characters.
        EXPECT_LE(name.size(), 255u);
    }
}

TEST(DocumentName, Sanitise) {
    // A slash or control character becomes an underscore, leading dots are dropped, and a name
    // with nothing left becomes document.htm. So ../../x loses its first two dots and turns into
    // _.._x. Bytes above ASCII pass through unchanged.
    const NameCase cases[] = {
        {"../../x", "", "_.._x"},
        {".bashrc", "", "bashrc"},
        {"a/b", "", "a_b"},
        {"..", "", "document.htm"},
        {"...", "", "document.htm"},
        {"", "", "document.htm"},
        {"a\tb\nc", "", "a_b_c"},
        {"plain.htm", "", "plain.htm"},
        {"caf\xC3\xA9", "", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address));
        const std::string name = SanitiseDocumentName(c.address);
        EXPECT_EQ(name, c.expected);
        EXPECT_EQ(name.find('/'), std::string::npos);
        // front() needs a name that is not empty; the fallback to document.htm provides one even
        // for an empty input.
        EXPECT_NE(name.front(), '.');
    }
}

TEST(ContentType, MediaTypeAndCharset) {
    struct Case {
        std::string_view contentType;
        std::string_view media;
        std::string_view charset;
    };
    // The media type comes back in lower case without blanks around it, while the charset keeps
    // its case. The word charset matches in any case, blanks around = and quotes around the value
    // are dropped, and other parameters such as q=1 are passed over. What is missing gives an
    // empty string.
    const Case cases[] = {
        {"text/html", "text/html", ""},
        {"text/html; charset=ISO-8859-1", "text/html", "ISO-8859-1"},
        {"Text/HTML;Charset=\"utf-8\"", "text/html", "utf-8"},
        {"text/html; q=1; charset = koi8-r ", "text/html", "koi8-r"},
        {"  application/xhtml+xml ; foo=bar", "application/xhtml+xml", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.contentType));
        EXPECT_EQ(MediaTypeOf(c.contentType), c.media);
        EXPECT_EQ(CharsetOf(c.contentType), c.charset);
    }
}

TEST(NormaliseAddress, SchemeAndSpaces) {
    struct Case {
        std::string_view address;
        std::string_view url;
    };
    // The http scheme is put in front only when the address does not begin with a scheme of its
    // own. One further on, as in the query of the go?to= case, does not count, and a host with a
    // port is not taken for a scheme either. White space at both ends is dropped.
    const Case cases[] = {
        {"example.org", "http://example.org"},
        {"example.org/docs/", "http://example.org/docs/"},
        {"example.org:8080/x", "http://example.org:8080/x"},
        {"http://example.org/x", "http://example.org/x"},
        {"HTTP://example.org/x", "HTTP://example.org/x"},
        {"https://example.org/x", "https://example.org/x"},
        {"  example.org/x \r\n", "http://example.org/x"},
        {"example.org/go?to=http://other/", "http://example.org/go?to=http://other/"},
        {"ftp://example.org/x", "ftp://example.org/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address));
        EXPECT_EQ(NormaliseAddress(c.address), c.url);
    }
}

TEST(LinkCandidates, Rules) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::vector<std::string> expected;
    };
    // Values of href are collected before those of src, which is why the image that stands first
    // in the page comes last in the list. Attribute names match in any case, but an http prefix in
    // capitals is not accepted. The http prefix is removed wherever it occurs in the value, while
    // the https one stays. Relative addresses, single quotes, blanks around = and a value without
    // its closing quote give nothing.
    const Case cases[] = {
        {"only the absolute href",
         R"(<a href="http://www.example.org/x.htm">x</a><img src="images/b.gif">)",
         {"www.example.org/x.htm"}},
        {"attribute in capitals", R"(<A HREF="http://a.org/b">b</A>)", {"a.org/b"}},
        {"value in capitals is skipped", R"(<a href="HTTP://a.org/b">b</a>)", {}},
        {"https keeps its scheme", R"(<a href="https://a.org/b">b</a>)", {"https://a.org/b"}},
        {"missing closing quote", R"(<a href="http://a.org/b>b</a>)", {}},
        {"missing closing quote after a good one",
         R"(<a href="http://a.org/1">1</a><a href="http://a.org/2>2</a>)",
         {"a.org/1"}},
        {"href before src, duplicates kept",
         R"(<img src="http://s.org/i.gif"><a href="http://h.org/">h</a><a href="http://h.org/">)",
         {"h.org/", "h.org/", "s.org/i.gif"}},
        {"every http:// removed",
         R"(<a href="http://a.org/?u=http://b.org/">)",
         {"a.org/?u=b.org/"}},
        {"empty value", R"(<a href="">)", {}},
        {"spaces around = do not match", R"(<a href = "http://a.org/">)", {}},
        {"single quotes do not match", R"(<a href='http://a.org/'>)", {}},
        {"matched anywhere", R"(<img data-src="http://a.org/i.png">)", {"a.org/i.png"}},
        {"non-ASCII before and inside",
         "\xC3\xA9<a href=\"http://a.org/caf\xC3\xA9\">",
         {"a.org/caf\xC3\xA9"}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Whole vectors are compared, so order and duplicates count as well.
        EXPECT_EQ(CollectLinkCandidates(c.text), c.expected);
    }
}

}  // namespace
}  // namespace quillet
