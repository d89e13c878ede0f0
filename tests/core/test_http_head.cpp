// The reader of HTTP answer heads, fed line by line as the transport hands the lines over.

#include "online/http_head.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quillet {
namespace {

using Step = HttpHeadReader::Step;

// Feeds head (lines ending in CRLF) to reader and returns the step of each line.
std::vector<Step> Feed(HttpHeadReader& reader, const std::string& head) {
    // Holds one step per line in the order fed, so a test can compare the whole sequence at once.
    std::vector<Step> steps;
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find('\n', start);
        // A line keeps its CRLF, as end + 1 lies just behind the newline. If head stops without a
        // newline, the rest goes in as the last piece and start reaches head.size(), which ends
        // the loop.
        end = end == std::string::npos ? head.size() : end + 1;
        steps.push_back(reader.ReadLine(std::string_view(head).substr(start, end - start)));
        start = end;
    }
    return steps;
}

TEST(HttpHeadReader, ContentLengthIsDigitsAndTooLargeReadsAsTheLargest) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    // The first bound case is exactly the largest value; one more no longer fits and is held at
    // that value. A value with a sign, an exponent or trailing letters is refused as a whole:
    // "12abc" gives -1, not 12. Blanks around the digits do no harm.
    const std::pair<std::string, std::int64_t> cases[] = {
        {"0", 0},
        {" 130643 ", 130643},
        {"9223372036854775807", kLargest},
        {"9223372036854775808", kLargest},
        {"99999999999999999999999999", kLargest},
        {"-1", -1},
        {"12abc", -1},
        {"", -1},
        {"1e9", -1},
    };
    for (const auto& [value, length] : cases) {
        SCOPED_TRACE(value);
        HttpHeadReader reader;
        Feed(reader, "HTTP/1.0 200 OK\r\nContent-Length: " + value + "\r\n\r\n");
        // An unusable length does not spoil the head: it still completes, and only contentLength
        // says -1.
        EXPECT_TRUE(reader.Complete());
        EXPECT_EQ(reader.Head().contentLength, length);
    }
}

TEST(HttpHeadReader, ContentCodingsAreListedAndTheFirstUnknownNamed) {
    struct Case {
        std::string fields;
        std::string codings;
        std::string unknown;
    };
    // Names come out in lower case and joined by ", ", however they were spaced or spread over
    // fields. Identity and empty items leave nothing in the list. An unknown name stays in the
    // list and is also given on its own.
    const Case cases[] = {
        {"Content-Encoding: gzip\r\n", "gzip", ""},
        {"content-encoding: Identity\r\n", "", ""},
        {"Content-Encoding: X-GZIP , deflate\r\n", "x-gzip, deflate", ""},
        {"Content-Encoding: gzip\r\nContent-Encoding: br\r\n", "gzip, br", "br"},
        {"Content-Encoding: zstd, compress\r\n", "zstd, compress", "zstd"},
        {"Content-Encoding: ,\r\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        HttpHeadReader reader;
        Feed(reader, "HTTP/1.1 200 OK\r\n" + c.fields + "\r\n");
        EXPECT_EQ(reader.Head().contentEncoding, c.codings);
        EXPECT_EQ(reader.Head().unknownEncoding, c.unknown);
    }
}

TEST(HttpHeadReader, InterimAnswersAreForgottenAndTrailersIgnored) {
    HttpHeadReader reader;
    const std::vector<Step> steps =
        Feed(reader,
             "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\nContent-Type: text/css\r\n\r\n"
             "HTTP/1.1 100 Continue\r\n\r\n"
             "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
             "X-Trailer: after the body\r\n\r\n");
    // A blank line ends a 1xx head with Interim and the 200 head with Complete. After that even
    // the blank line behind the trailer is a Field, so Complete comes once.
    const std::vector<Step> expected = {Step::Status,   Step::Field,   Step::Field,  Step::Interim,
                                        Step::Status,   Step::Interim, Step::Status, Step::Field,
                                        Step::Complete, Step::Field,   Step::Field};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(reader.Head().status, 200);
    EXPECT_EQ(reader.Head().reason, "OK");
    EXPECT_EQ(reader.Head().contentType, "text/html");
}

TEST(HttpHeadReader, HeadBeyondItsLimitIsRefusedForGood) {
    HttpHeadReader reader(64);
    EXPECT_EQ(reader.ReadLine("HTTP/1.1 200 OK\r\n"), Step::Status);
    // The status line takes 17 of the 64 bytes and this line has 70. The blank line after it would
    // fit by itself, but a refusal lasts.
    EXPECT_EQ(reader.ReadLine("X-Long: " + std::string(60, 'a') + "\r\n"), Step::TooLong);
    EXPECT_EQ(reader.ReadLine("\r\n"), Step::TooLong);
    EXPECT_FALSE(reader.Complete());
}

}  // namespace
}  // namespace quillet
