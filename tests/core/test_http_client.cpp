// HttpClient against a real server on 127.0.0.1 that each test starts itself. The events are
// wired the way the Download URL dialog wires them: the begin event creates the file named by
// the document name in a folder of the test's own, the end event closes it.

#include "online/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "http_test_server.h"
#include "text/charset.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::HttpTestServer;
using test::ScriptedResponse;

// Binary mode keeps the bytes as stored, so the result can be compared with what the server sent.
// A path that cannot be opened gives "", the same as an empty file. Where existence matters, the
// tests also look at FilesIn or fs::exists.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists one level only, directories included, in whatever order the file system gives. Callers
// compare the result with a list of at most one name, so the order does not matter; a test that
// expects several files would have to sort first.
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

// What one GET did, as the dialog would see it.
struct Outcome {
    std::vector<std::string> events;  // "begin", "data", "end" in order
    std::string error;                // the message of the failure, "" on success
    // ContentLength() as read in the begin event and again in each data event, so that a test can
    // check that the announced length does not change while the body arrives.
    std::vector<std::int64_t> lengthsSeen;
    std::string nameAtBegin;
    int keepAliveCalls = 0;
    // The longest wait between two keep-alive calls, counted from just before Get() to the first
    // call as well. The time from the last call to the return of Get() is not part of it.
    milliseconds longestKeepAliveGap{0};
    milliseconds elapsed{0};

    int Count(std::string_view e) const {
        int n = 0;
        for (const auto& x : events) {
            n += x == e ? 1 : 0;
        }
        return n;
    }
};

// Fetch() runs a blocking Get() whose events write into out_ and file_, and then returns a copy of
// out_. GoogleTest builds a new fixture for each test, so limits and timeouts that a test changes
// on client_ need no restoring; they do stay in force for later fetches in the same test.
class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart, and the counter
        // keeps the tests of one process apart.
        static std::atomic<int> counter{0};
        dir_ = fs::temp_directory_path() /
               ("quillet-http-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // A process that ended early may have left a folder behind, and process ids are reused, so
        // the folder is emptied before use.
        fs::remove_all(dir_);
        // Documents go one level below dir_. A name that climbed out with ".." would then land in
        // dir_, which a test can list, and TearDown would still remove it.
        fs::create_directories(dir_ / "inside");
        folder_ = dir_ / "inside";
        client_.ConnectTimeout = milliseconds(2000);
        client_.StallTimeout = milliseconds(3000);
        // The name and the announced length are already known when this event runs. The stream has
        // to be handed over here, because Fetch() starts each GET with none and the body follows
        // this event.
        client_.OnDocBegin = [this] {
            out_.events.push_back("begin");
            out_.nameAtBegin = client_.DocName();
            out_.lengthsSeen.push_back(client_.ContentLength());
            file_ = std::make_unique<std::ofstream>(folder_ / client_.DocName(), std::ios::binary);
            client_.SetReceiveStream(file_.get());
        };
        // The event is recorded before the test's own hook runs, so the record is complete even
        // when the hook aborts the transfer.
        client_.OnDocData = [this] {
            out_.events.push_back("data");
            out_.lengthsSeen.push_back(client_.ContentLength());
            if (onData_) {
                onData_();
            }
        };
        client_.OnDocEnd = [this] {
            out_.events.push_back("end");
            CloseStream();
        };
    }

    void TearDown() override {
        CloseStream();
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail a test that has already passed.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The client is given a null stream before the file is destroyed, so it does not keep a
    // pointer to a dead object. Destroying the ofstream flushes and closes it, which ReadFile()
    // and fs::file_size() need to see every byte. A second call does no harm, since file_ is then
    // already null.
    void CloseStream() {
        client_.SetReceiveStream(nullptr);
        file_.reset();
    }

    // Runs one GET of address, the keep-alive function doing what whileWaiting says.
    Outcome Fetch(const std::string& address, const std::function<void()>& whileWaiting = {}) {
        // Several tests fetch in a loop, and the events append to out_, so each GET starts from an
        // empty record.
        out_ = Outcome{};
        client_.SetAddress(address);
        client_.SetReceiveStream(nullptr);
        const auto start = std::chrono::steady_clock::now();
        // Starting at the same moment as the GET makes a long silence before the first keep-alive
        // call count as a gap.
        auto last = start;
        try {
            client_.Get([&] {
                const auto now = std::chrono::steady_clock::now();
                out_.longestKeepAliveGap = std::max(
                    out_.longestKeepAliveGap, std::chrono::duration_cast<milliseconds>(now - last));
                last = now;
                ++out_.keepAliveCalls;
                if (whileWaiting) {
                    whileWaiting();
                }
            });
        } catch (const Error& e) {
            // A failed GET is a normal result here: its message goes into the outcome for the test
            // to compare. An exception that is not an Error passes through and fails the test.
            out_.error = e.what();
            // The dialog closes a stream that no end event closed.
            CloseStream();
        }
        out_.elapsed =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        return out_;
    }

    // Declared before client_, so the client is destroyed first and the server outlives it.
    HttpTestServer server_;
    HttpClient client_;
    fs::path dir_;
    fs::path folder_;
    // Owns the stream of the current document; client_ only has a raw pointer to it, which
    // CloseStream() takes back.
    std::unique_ptr<std::ofstream> file_;
    // An optional extra step for the data event. An empty function is skipped, so tests that do
    // not need it leave it alone.
    std::function<void()> onData_;
    Outcome out_;
};

// The length is taken from the body before the body is moved into the response. The head ends with
// the line break of its last field and leaves out the blank line that closes a head; the other
// scripted heads follow the same form.
ScriptedResponse Page(std::string body, std::string_view contentType = "text/html") {
    ScriptedResponse r;
    r.head = "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(contentType) +
             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    r.body = std::move(body);
    return r;
}

// The address is given bare and with the scheme in lower and upper case, and all three must
// produce the same request. The whole text is compared, so an added, missing or reordered header
// line fails the test.
TEST_F(HttpClientTest, SendsExactlyTheRequestLineAndHeaders) {
    server_.Route("/docs/page.html", Page("<p>hi</p>"));
    const std::string prefixes[] = {"", "http://", "HTTP://"};
    for (const auto& prefix : prefixes) {
        SCOPED_TRACE(prefix);
        const Outcome o = Fetch(prefix + server_.Address("/docs/page.html"));
        EXPECT_EQ(o.error, "");
    }
    const std::string expected =
        "GET /docs/page.html HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server_.Port()) +
        "\r\nUser-Agent: Quillet 2.2\r\n"
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "*/*\r\n\r\n";
    const auto requests = server_.Requests();
    // ASSERT stops the test here if the count is off, as the loop below would pass without
    // checking anything on an empty list.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
        EXPECT_EQ(r, expected);
    }
}

TEST_F(HttpClientTest, StoresTheDocumentUnderItsName) {
    struct Case {
        std::string_view path;    // what the address names after the host
        std::string_view target;  // what the server is asked for
        std::string_view contentType;
        std::string_view name;
    };
    // The name comes from the last path segment without the query, and document.htm stands in when
    // there is none. An HTML type turns run.exe into run.htm, while tool.exe keeps its ending as
    // octet-stream. Percent escapes are not decoded: the last segment of "/a/..%2F..%2Fy" is
    // "..%2F..%2Fy", and without its leading dots it becomes "%2F..%2Fy", which contains no real
    // slash.
    const Case cases[] = {
        {"", "/", "text/html", "document.htm"},
        {"/", "/", "text/html", "document.htm"},
        {"/docs/", "/docs/", "text/html", "docs"},
        {"/docs/page.html?x=1", "/docs/page.html?x=1", "text/html", "page.html"},
        {"/cgi/run.exe", "/cgi/run.exe", "text/html; charset=utf-8", "run.htm"},
        {"/files/tool.exe", "/files/tool.exe", "application/octet-stream", "tool.exe"},
        // Hostile names stay plain names inside the folder.
        {"/.bashrc", "/.bashrc", "text/plain", "bashrc"},
        {"/../../x", "/x", "text/html", "x"},
        {"/a/..%2F..%2Fy", "/a/..%2F..%2Fy", "text/html", "%2F..%2Fy"},
        {"/d/a%5Cb", "/d/a%5Cb", "text/html", "a%5Cb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        // The path is part of the body, so each row stores different bytes and the content of
        // another row cannot pass for this one.
        const std::string body = "<html>" + std::string(c.path) + "</html>";
        server_.Route(std::string(c.target), Page(body, c.contentType));
        const Outcome o = Fetch(server_.Address(c.path));
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.nameAtBegin, c.name);
        EXPECT_EQ(client_.DocName(), c.name);
        EXPECT_EQ(client_.StatusCode(), 200);
        EXPECT_EQ(client_.ReasonPhrase(), "OK");
        // The 4 is the length of "GET ". For "/docs/" the first 10 characters of the last request
        // are compared.
        EXPECT_EQ(server_.Requests().back().substr(0, 4 + c.target.size()),
                  "GET " + std::string(c.target));
        // Exactly one file, the named one, directly inside the folder, holding the body.
        EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{std::string(c.name)});
        // canonical() resolves links and ".." parts, so a file that ended up elsewhere would show
        // a different parent here.
        EXPECT_EQ(fs::canonical(folder_ / c.name).parent_path(), fs::canonical(folder_));
        EXPECT_EQ(ReadFile(folder_ / c.name), body);
        EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"inside"});
        // The next row expects to find exactly one file, so this one has to go.
        fs::remove(folder_ / c.name);
    }
}

// A status that is not a success ends the GET with the server's reason phrase as the error. The
// 410 row sends no phrase, and the client then makes one from the number.
TEST_F(HttpClientTest, RefusalStatusGivesReasonAndNoEvent) {
    struct Case {
        std::string head;
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {"HTTP/1.0 404 Not Found\r\n", 404, "Not Found"},
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n", 403, "Forbidden"},
        {"HTTP/1.0 500 Internal Server Error\r\n", 500, "Internal Server Error"},
        {"HTTP/1.0 410\r\n", 410, "HTTP status 410"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        ScriptedResponse r;
        r.head = c.head;
        // In the 403 row this body is one byte shorter than the announced 5, and the error must
        // still be the one from the status.
        r.body = "gone";
        server_.Route("/missing.html", r);
        const Outcome o = Fetch(server_.Address("/missing.html"));
        EXPECT_EQ(o.error, c.reason);
        EXPECT_EQ(client_.StatusCode(), c.status);
        EXPECT_EQ(client_.ReasonPhrase(), c.reason);
        // No begin event means that no file is created, so the text of an error page is not stored
        // as if it were the document.
        EXPECT_TRUE(o.events.empty());
        EXPECT_TRUE(FilesIn(folder_).empty());
        EXPECT_FALSE(client_.Busy());
    }
}

// The same 2048 bytes arrive under three kinds of head. RcvdCount() must be 2048 each time, while
// ContentLength() is -1 whenever the head announces no length, as with chunked transfer.
TEST_F(HttpClientTest, ByteCountsWithAndWithoutAnnouncedLength) {
    const std::string body(2048, 'w');
    struct Case {
        std::string name;
        std::string head;
        bool chunked;
        std::int64_t announced;
    };
    const Case cases[] = {
        {"announced", "HTTP/1.0 200 OK\r\nContent-Length: 2048\r\n", false, 2048},
        {"no length", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", false, -1},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponse r;
        r.head = c.head;
        r.body = body;
        // 2048 bytes in pieces of 512 make four pieces, 5 ms apart, so the body does not have to
        // arrive in one read.
        r.chunkSize = 512;
        r.chunkDelay = milliseconds(5);
        r.chunked = c.chunked;
        server_.Route("/n.htm", r);
        const Outcome o = Fetch(server_.Address("/n.htm"));
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(client_.RcvdCount(), 2048);
        EXPECT_EQ(client_.ContentLength(), c.announced);
        for (const auto seen : o.lengthsSeen) {
            EXPECT_EQ(seen, c.announced);
        }
        // front() and back() below need a vector that is not empty, so a shorter list ends the
        // test here.
        ASSERT_GE(o.events.size(), 3u);
        EXPECT_EQ(o.events.front(), "begin");
        EXPECT_EQ(o.events.back(), "end");
        EXPECT_EQ(o.Count("begin"), 1);
        EXPECT_EQ(o.Count("end"), 1);
        // Only one data event is required, because the network may join pieces that the server
        // sent separately.
        EXPECT_GE(o.Count("data"), 1);
        EXPECT_EQ(ReadFile(folder_ / "n.htm"), body);
    }
}

TEST_F(HttpClientTest, AbortDuringSlowBodyEndsTheDocumentThenFails) {
    std::string body;
    // Twenty blocks of 1000 bytes, each of its own letter from 'a' to 't'. A lost, repeated or
    // swapped block in the stored part then shows up in the prefix comparison below.
    for (int i = 0; i < 20; ++i) {
        body += std::string(1000, static_cast<char>('a' + i));
    }
    ScriptedResponse r = Page(body);
    r.chunkSize = 1000;
    // Twenty pieces at 40 ms take roughly 800 ms, which leaves plenty of the body unsent when the
    // abort comes at 2000 bytes.
    r.chunkDelay = milliseconds(40);
    server_.Route("/slow.htm", r);
    // Two ways to cancel: from the keep-alive function (the Cancel button) and from an event.
    for (const bool fromEvent : {false, true}) {
        SCOPED_TRACE(fromEvent ? "from the data event" : "from the keep-alive function");
        const auto cancel = [this] {
            if (client_.RcvdCount() >= 2000) {
                client_.Abort();
            }
        };
        onData_ = fromEvent ? std::function<void()>(cancel) : nullptr;
        const Outcome o =
            Fetch(server_.Address("/slow.htm"), fromEvent ? std::function<void()>() : cancel);
        EXPECT_EQ(o.error, "Connection aborted on request");
        EXPECT_EQ(client_.StatusCode(), 404);
        EXPECT_EQ(client_.ReasonPhrase(), "Connection aborted on request");
        EXPECT_EQ(o.Count("begin"), 1);
        // An abort still raises the end event, unlike a stall or a cut connection, so the file is
        // closed by the event itself before the error is thrown.
        EXPECT_EQ(o.Count("end"), 1);
        EXPECT_EQ(o.events.back(), "end");
        const std::int64_t got = client_.RcvdCount();
        EXPECT_GE(got, 2000);
        // Fewer than the full 20000 bytes shows that the abort took effect in the middle of the
        // body and not after it.
        EXPECT_LT(got, 20000);
        const std::string stored = ReadFile(folder_ / "slow.htm");
        EXPECT_EQ(static_cast<std::int64_t>(stored.size()), got);
        EXPECT_EQ(stored, body.substr(0, stored.size()));
        EXPECT_FALSE(client_.Busy());
    }
    // The second pass left its cancel function installed, and the next GET must run without it.
    onData_ = nullptr;
    // The client is usable again after an abort.
    server_.Route("/after.htm", Page("after"));
    EXPECT_EQ(Fetch(server_.Address("/after.htm")).error, "");
    EXPECT_EQ(ReadFile(folder_ / "after.htm"), "after");
}

// An abort with no GET running must not be remembered, or the GET that follows would end at once.
TEST_F(HttpClientTest, AbortWhenIdleDoesNothing) {
    client_.Abort();
    server_.Route("/p.htm", Page("page"));
    EXPECT_EQ(Fetch(server_.Address("/p.htm")).error, "");
    EXPECT_EQ(client_.StatusCode(), 200);
}

// The second Get() is called from the keep-alive function of the first, so the client is entered
// again while it is still in the middle of a transfer. Stream, reason and address are sampled
// around the attempt to show that the refusal changed none of them.
TEST_F(HttpClientTest, SecondGetWhileBusyIsRefusedWithoutDisturbingTheFirst) {
    const std::string body(8000, 'b');
    ScriptedResponse r = Page(body);
    r.chunkSize = 1000;
    r.chunkDelay = milliseconds(30);
    server_.Route("/first.htm", r);
    server_.Route("/second.htm", Page("second"));
    std::string refusal;
    std::ostream* streamBefore = nullptr;
    std::ostream* streamAfter = nullptr;
    std::string reasonBefore, reasonAfter, urlAfter;
    bool tried = false;
    const Outcome o = Fetch(server_.Address("/first.htm"), [&] {
        // The keep-alive function runs many times, but one attempt is enough. Waiting for the
        // first bytes makes sure the begin event has already set the stream and the status is
        // known, so there is something to disturb.
        if (tried || client_.RcvdCount() == 0) {
            return;
        }
        tried = true;
        streamBefore = client_.ReceiveStream();
        reasonBefore = client_.ReasonPhrase();
        // The new address is set while the first GET is still running; Url() must go on reporting
        // the address of the document being received.
        client_.SetAddress(server_.Address("/second.htm"));
        // The refusal has to be caught here, since an Error leaving this function would pass up
        // through the first Get() and end it.
        try {
            client_.Get();
        } catch (const Error& e) {
            refusal = e.what();
        }
        streamAfter = client_.ReceiveStream();
        reasonAfter = client_.ReasonPhrase();
        urlAfter = client_.Url();
    });
    // Without an attempt both stream pointers would still be null and compare equal, so the checks
    // below would prove little.
    ASSERT_TRUE(tried);
    EXPECT_EQ(refusal, "HTTP client is busy");
    EXPECT_NE(streamBefore, nullptr);
    EXPECT_EQ(streamAfter, streamBefore);
    EXPECT_EQ(reasonBefore, "OK");
    EXPECT_EQ(reasonAfter, "OK");
    EXPECT_EQ(urlAfter, "http://" + server_.Address("/first.htm"));
    // The first GET went on to its end, untouched.
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.Count("begin"), 1);
    EXPECT_EQ(o.Count("end"), 1);
    EXPECT_EQ(ReadFile(folder_ / "first.htm"), body);
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"first.htm"});
    // One request in all: the second GET was refused before anything reached the server.
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(HttpClientTest, FollowsRedirectsAndNamesTheFinalDocument) {
    server_.Route("/new/final.html", Page("<html>final</html>"));
    server_.Route("/.bashrc", Page("<html>final</html>"));
    struct Case {
        int status;
        std::string location;
        std::string finalPath;
        std::string name;
    };
    // Built at run time because the address of the test server contains its port.
    const std::string absolute = "http://" + server_.Address("/new/final.html");
    // Relative targets are resolved against /old/start.htm. "../new/final.html" goes from /old/ up
    // to / and on to /new/final.html. "../../../.bashrc" has more steps up than there are folders,
    // and the surplus ones stop at the root, which gives "/.bashrc".
    const Case cases[] = {
        {301, "/new/final.html", "/new/final.html", "final.html"},
        {302, "../new/final.html", "/new/final.html", "final.html"},
        {303, absolute, "/new/final.html", "final.html"},
        {307, "/new/final.html", "/new/final.html", "final.html"},
        {308, "/new/final.html", "/new/final.html", "final.html"},
        // A hostile target is resolved to a path below the host, and its name made plain.
        {302, "../../../.bashrc", "/.bashrc", "bashrc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
        ScriptedResponse moved;
        moved.head = "HTTP/1.0 " + std::to_string(c.status) + " Moved\r\nLocation: " + c.location +
                     "\r\nContent-Type: text/html\r\n";
        // The redirect has a page of its own, which must not be stored: the begin event is
        // expected once, for the final document only.
        moved.body = "<html>Moved</html>";
        server_.Route("/old/start.htm", moved);
        const Outcome o = Fetch(server_.Address("/old/start.htm"));
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(client_.StatusCode(), 200);
        EXPECT_EQ(o.nameAtBegin, c.name);
        EXPECT_EQ(client_.Url(), "http://" + server_.Address(c.finalPath));
        EXPECT_EQ(o.Count("begin"), 1);
        EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{c.name});
        EXPECT_EQ(ReadFile(folder_ / c.name), "<html>final</html>");
        const auto requests = server_.Requests();
        ASSERT_GE(requests.size(), 2u);
        // The 5 covers "GET " and the space after the target, so the target must match to its end.
        // For "/new/final.html" that is 20 characters.
        EXPECT_EQ(requests.back().substr(0, 5 + c.finalPath.size()), "GET " + c.finalPath + " ");
        fs::remove(folder_ / c.name);
    }
}

TEST_F(HttpClientTest, RedirectChainIsLimited) {
    // /r0 -> /r1 -> ... -> /r6, which is the page: six redirects in all.
    for (int i = 0; i < 6; ++i) {
        ScriptedResponse hop;
        hop.head = "HTTP/1.0 302 Found\r\nLocation: /r" + std::to_string(i + 1) + "\r\n";
        server_.Route("/r" + std::to_string(i), hop);
    }
    // Starting at /r1, the redirects are r1 to r5, five in number; starting at /r0 there is one
    // more.
    server_.Route("/r6", Page("end of the chain"));
    // Five redirects are followed ...
    Outcome o = Fetch(server_.Address("/r1"));
    EXPECT_EQ(o.error, "");
    // The name has no extension and stays that way although the type is text/html.
    EXPECT_EQ(client_.DocName(), "r6");
    // ... a sixth is not.
    o = Fetch(server_.Address("/r0"));
    EXPECT_EQ(o.error, "Too many redirects");
    EXPECT_EQ(client_.ReasonPhrase(), "Too many redirects");
    // The limit is reached before any final document is found, so nothing has begun and there is
    // no file to close.
    EXPECT_TRUE(o.events.empty());
}

TEST_F(HttpClientTest, SilentServerEndsWithATimeout) {
    ScriptedResponse silent;
    silent.neverAnswer = true;
    server_.Route("/silent", silent);
    // Lowered from the 3 seconds of the fixture to keep the test short. The reason names the span
    // in milliseconds here, and in seconds for the 60000 ms checked below.
    client_.StallTimeout = milliseconds(300);
    const Outcome o = Fetch(server_.Address("/silent"));
    EXPECT_EQ(o.error, "Timeout: the server sent nothing for 300 ms");
    EXPECT_EQ(HttpStallReason(milliseconds(60000)),
              "Timeout: the server sent nothing for 60 seconds");
    EXPECT_TRUE(o.events.empty());
    EXPECT_GE(o.elapsed, milliseconds(300));
    // A wide upper bound, so that a slow machine does not fail the test, while a client that never
    // gave up would.
    EXPECT_LT(o.elapsed, milliseconds(5000));
    EXPECT_FALSE(client_.Busy());
}

TEST_F(HttpClientTest, StallInTheMiddleOfTheBodyFailsWithoutEndEvent) {
    ScriptedResponse r = Page(std::string(2000, 's'));
    r.chunkSize = 1000;
    // The pause after the first piece is far longer than the 250 ms stall limit, so the client
    // gives up with exactly 1000 of 2000 bytes received.
    r.chunkDelay = milliseconds(3000);
    server_.Route("/stall.htm", r);
    client_.StallTimeout = milliseconds(250);
    const Outcome o = Fetch(server_.Address("/stall.htm"));
    EXPECT_EQ(o.error, "Timeout: the server sent nothing for 250 ms");
    EXPECT_EQ(o.Count("begin"), 1);
    // A stall raises no end event, so the stream is still open when the error arrives and Fetch()
    // has to close it.
    EXPECT_EQ(o.Count("end"), 0);
    EXPECT_EQ(client_.RcvdCount(), 1000);
    // Less than the 3000 ms pause, which shows that the client did not wait for the second piece.
    EXPECT_LT(o.elapsed, milliseconds(2500));
}

TEST_F(HttpClientTest, RefusedConnectionFails) {
    // A port that was just free and has nobody listening on it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed, so the port is 0 and bind() lets the system choose a free one, which getsockname()
    // then reports.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    const Outcome o = Fetch("127.0.0.1:" + std::to_string(port) + "/x.htm");
    // Plain words first, the library's reason after them.
    EXPECT_EQ(o.error.rfind("The server refused the connection. (", 0), 0u) << o.error;
    EXPECT_NE(o.error.find("Failed to connect"), std::string::npos) << o.error;
    EXPECT_EQ(client_.ReasonPhrase(), o.error);
    EXPECT_TRUE(o.events.empty());
    EXPECT_FALSE(client_.Busy());
}

TEST_F(HttpClientTest, UnsupportedSchemeFails) {
    // The address carries the port of the running server. If the client ignored the scheme and
    // connected anyway, the request would show up in the list that is expected to be empty.
    const Outcome o = Fetch("ftp://127.0.0.1:" + std::to_string(server_.Port()) + "/x");
    EXPECT_FALSE(o.error.empty());
    EXPECT_TRUE(o.events.empty());
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpClientTest, BodyBeyondTheSizeLimitStops) {
    client_.MaxBodySize = 10000;
    // A body of 4 MB without a length: the client stops after the limit.
    ScriptedResponse endless;
    endless.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
    endless.body = std::string(64 * 1024, 'z');
    // 64 KiB sent 64 times makes 4 MiB. With no length in the head, the limit can only be noticed
    // while the body arrives, so the begin event has already run and a file of at most 10000 bytes
    // remains.
    endless.repeat = 64;
    server_.Route("/endless.htm", endless);
    Outcome o = Fetch(server_.Address("/endless.htm"));
    EXPECT_EQ(o.error, "The document is larger than 10000 bytes");
    EXPECT_EQ(client_.ReasonPhrase(), o.error);
    EXPECT_LE(client_.RcvdCount(), 10000);
    EXPECT_LE(fs::file_size(folder_ / "endless.htm"), 10000u);
    EXPECT_EQ(o.Count("begin"), 1);
    EXPECT_EQ(o.Count("end"), 0);

    // A body announced as 1 GB is refused before it begins.
    ScriptedResponse huge;
    huge.head = "HTTP/1.0 200 OK\r\nContent-Length: 1073741824\r\n";
    // Only 1000 bytes would follow, well below the limit, so the refusal must come from the
    // announced length alone.
    huge.body = std::string(1000, 'h');
    server_.Route("/huge.htm", huge);
    o = Fetch(server_.Address("/huge.htm"));
    EXPECT_EQ(o.error, "The document is larger than 10000 bytes");
    EXPECT_TRUE(o.events.empty());
    EXPECT_FALSE(fs::exists(folder_ / "huge.htm"));
    // The limit of a client nobody has configured: 256 x 1024 x 1024 bytes.
    EXPECT_EQ(HttpSizeLimitReason(HttpClient{}.MaxBodySize),
              "The document is larger than 268435456 bytes");
}

// The server holds back its head for 400 ms. In that time the keep-alive function must run at
// least five times with no gap of 250 ms or more, so a caller can keep its window alive and react
// to Cancel even before any data arrives.
TEST_F(HttpClientTest, KeepAliveRunsOftenWhileWaiting) {
    ScriptedResponse late = Page("late");
    late.headDelay = milliseconds(400);
    server_.Route("/late.htm", late);
    const Outcome o = Fetch(server_.Address("/late.htm"));
    EXPECT_EQ(o.error, "");
    EXPECT_GE(o.keepAliveCalls, 5);
    EXPECT_LT(o.longestKeepAliveGap, milliseconds(250));
}

TEST_F(HttpClientTest, CharsetOfTheContentTypeDecodesTheDocument) {
    // E9 is é in ISO-8859-1. The decoding step below, given the charset name taken from the
    // header, must turn it into the two UTF-8 bytes C3 A9.
    server_.Route("/latin.htm", Page("<p>caf\xE9</p>", "text/html; charset=ISO-8859-1"));
    const Outcome o = Fetch(server_.Address("/latin.htm"));
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(client_.ContentType(), "text/html; charset=ISO-8859-1");
    EXPECT_EQ(client_.Charset(), "ISO-8859-1");
    const DecodedDocument doc = DecodeDocument(ReadFile(folder_ / "latin.htm"), client_.Charset());
    EXPECT_EQ(doc.text, "<p>caf\xC3\xA9</p>");
}

TEST_F(HttpClientTest, EmptyBodyStillBeginsAndEnds) {
    server_.Route("/empty.htm", Page(""));
    const Outcome o = Fetch(server_.Address("/empty.htm"));
    EXPECT_EQ(o.error, "");
    // No data event comes for an empty body, but begin and end still do, so the empty file is
    // created and closed. The length is an announced 0, not the -1 that stands for unknown.
    EXPECT_EQ(o.events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(client_.ContentLength(), 0);
    EXPECT_EQ(ReadFile(folder_ / "empty.htm"), "");
}

TEST_F(HttpClientTest, InterimAnswersBeforeTheRealOneAreSkipped) {
    const std::string body = "<html><p>after the interim answers</p></html>";
    const std::string real =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n";
    // Each interim answer ends with its own blank line and is placed directly before the real
    // head. The second one has a Content-Type of text/css, which must not survive into the result,
    // and the third puts three answers in a row.
    const std::string interims[] = {
        "HTTP/1.1 100 Continue\r\n\r\n",
        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n"
        "Content-Type: text/css\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
        "HTTP/1.1 103 Early Hints\r\nLink: </a.js>\r\n\r\n",
    };
    for (const auto& interim : interims) {
        SCOPED_TRACE(interim);
        ScriptedResponse r;
        r.head = interim + real;
        r.body = body;
        server_.Route("/hints.htm", r);
        const Outcome o = Fetch(server_.Address("/hints.htm"));
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.events.front(), "begin");
        EXPECT_EQ(o.Count("begin"), 1);
        EXPECT_EQ(o.Count("end"), 1);
        EXPECT_EQ(client_.StatusCode(), 200);
        EXPECT_EQ(client_.ReasonPhrase(), "OK");
        EXPECT_EQ(client_.ContentType(), "text/html; charset=utf-8");
        EXPECT_EQ(client_.ContentLength(), static_cast<std::int64_t>(body.size()));
        EXPECT_TRUE(client_.Complete());
        EXPECT_EQ(ReadFile(folder_ / "hints.htm"), body);
    }
}

TEST_F(HttpClientTest, ServerClosingInTheMiddleOfThePageIsSaidInWords) {
    // 34,200 of 130,643 announced bytes arrive, then the server closes the connection.
    ScriptedResponse r;
    r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 130643\r\n";
    r.body = std::string(34200, 'c');
    // The 34,200 bytes go out as four pieces of 8192 and a last one of 1432.
    r.chunkSize = 8192;
    server_.Route("/cut.htm", r);
    const Outcome o = Fetch(server_.Address("/cut.htm"));
    const std::string words = "The server closed the connection after 34,200 of 130,643 bytes. (";
    EXPECT_EQ(o.error.substr(0, words.size()), words) << o.error;
    // The library's own reason follows in brackets.
    EXPECT_GT(o.error.size(), words.size() + 1);
    EXPECT_EQ(o.error.back(), ')');
    EXPECT_EQ(client_.ReasonPhrase(), o.error);
    EXPECT_EQ(o.Count("begin"), 1);
    EXPECT_EQ(o.Count("end"), 0);
    EXPECT_FALSE(client_.Complete());
    EXPECT_EQ(client_.RcvdCount(), 34200);
}

TEST_F(HttpClientTest, TrickleIsStoppedByTheStallFloorOrTheDeadline) {
    // 400 bytes, one at a time every 10 ms: about 100 bytes a second.
    ScriptedResponse r = Page(std::string(400, 't'));
    r.chunkSize = 1;
    r.chunkDelay = milliseconds(10);
    server_.Route("/trickle.htm", r);

    // Fewer bytes than the floor within the stall window: the message says how few.
    client_.StallTimeout = milliseconds(400);
    client_.StallMinBytes = 1000;
    Outcome o = Fetch(server_.Address("/trickle.htm"));
    EXPECT_EQ(o.error.rfind("Timeout: received only ", 0), 0u) << o.error;
    EXPECT_NE(o.error.find(" bytes in the last 400 ms"), std::string::npos) << o.error;
    EXPECT_EQ(o.Count("end"), 0);
    EXPECT_LT(o.elapsed, milliseconds(2500));

    // Above the floor, the deadline of the whole GET ends it.
    client_.StallMinBytes = 1;
    client_.Deadline = milliseconds(700);
    o = Fetch(server_.Address("/trickle.htm"));
    EXPECT_EQ(o.error.rfind("Timeout: the download took longer than 700 ms (", 0), 0u) << o.error;
    EXPECT_NE(o.error.find(" of 400 bytes received)"), std::string::npos) << o.error;
    EXPECT_GT(client_.RcvdCount(), 0);
    EXPECT_LT(client_.RcvdCount(), 400);
    EXPECT_GE(o.elapsed, milliseconds(700));
    EXPECT_LT(o.elapsed, milliseconds(2500));
    EXPECT_EQ(o.Count("end"), 0);
    EXPECT_FALSE(client_.Busy());

    EXPECT_EQ(HttpDeadlineReason(milliseconds(600'000), 34200, 130643),
              "Timeout: the download took longer than 10 minutes (34,200 of 130,643 bytes "
              "received)");
    EXPECT_EQ(HttpStallReason(milliseconds(60'000), 12),
              "Timeout: received only 12 bytes in the last 60 seconds");
    EXPECT_EQ(HttpClient{}.Deadline, milliseconds(600'000));
}

// The received count and the stored file are both measured after decoding. The rows also cover the
// alias x-gzip and a coding name in capitals, the latter together with chunked transfer, where the
// chunks have to be joined before the data can be unpacked.
TEST_F(HttpClientTest, CompressedBodiesAreDecodedBeforeTheyAreStored) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "<p>Paragraph " + std::to_string(i) + " of a page sent compressed.</p>\n";
    }
    struct Case {
        std::string coding;       // what the head says
        std::string compression;  // what the server does
        bool chunked;
    };
    const Case cases[] = {
        {"gzip", "gzip", false},
        {"x-gzip", "gzip", false},
        {"deflate", "deflate", false},
        {"GZIP", "gzip", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding);
        ScriptedResponse r;
        r.head = std::string(c.chunked ? "HTTP/1.1" : "HTTP/1.0") +
                 " 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: " + c.coding +
                 (c.chunked ? "\r\nTransfer-Encoding: chunked" : "") + "\r\n";
        r.body = text;
        r.compression = c.compression;
        r.chunked = c.chunked;
        r.chunkSize = 700;
        server_.Route("/z.htm", r);
        const Outcome o = Fetch(server_.Address("/z.htm"));
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(ReadFile(folder_ / "z.htm"), text);
        EXPECT_EQ(client_.RcvdCount(), static_cast<std::int64_t>(text.size()));
        // The compressed length is no length of the document.
        EXPECT_EQ(client_.ContentLength(), -1);
        // No compression was asked for.
        EXPECT_EQ(server_.Requests().back().find("Accept-Encoding"), std::string::npos);
    }
}

TEST_F(HttpClientTest, CompressedBodiesThatCannotBeReadAreRefused) {
    // A coding the client cannot undo is refused before the body begins.
    for (const std::string coding : {"br", "gzip, zstd", "compress"}) {
        SCOPED_TRACE(coding);
        ScriptedResponse r;
        r.head =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: " + coding + "\r\n";
        r.body = "\x1b\x00\x00\x00 binary";
        server_.Route("/br.htm", r);
        const Outcome o = Fetch(server_.Address("/br.htm"));
        // When several codings are listed, the message names the one that cannot be undone, not
        // the whole list.
        const std::string unknown = coding == "gzip, zstd" ? "zstd" : coding;
        EXPECT_EQ(o.error, HttpUnknownEncodingReason(unknown));
        EXPECT_TRUE(o.events.empty());
        EXPECT_TRUE(FilesIn(folder_).empty());
    }
    EXPECT_EQ(HttpUnknownEncodingReason("br"),
              "The server sent the document compressed as \"br\", which this program cannot "
              "read");

    // A body that says gzip but is not: never stored as text.
    ScriptedResponse damaged;
    damaged.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n";
    // No compression is set for the server, so it sends this plain text under a head that promises
    // gzip.
    damaged.body = "<p>this is not compressed at all</p>";
    server_.Route("/damaged.htm", damaged);
    Outcome o = Fetch(server_.Address("/damaged.htm"));
    const std::string words = "The server sent a damaged compressed document. (";
    EXPECT_EQ(o.error.substr(0, words.size()), words) << o.error;
    EXPECT_EQ(o.Count("end"), 0);
    // Nothing could be decoded, so nothing counts as received.
    EXPECT_EQ(client_.RcvdCount(), 0);

    // 64 MB of one letter compressed to a few kB: decoding stops at the size limit.
    client_.MaxBodySize = 100000;
    ScriptedResponse bomb;
    bomb.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n";
    bomb.body = std::string(64 * 1024, 'a');
    bomb.repeat = 1024;
    bomb.compression = "gzip";
    server_.Route("/bomb.htm", bomb);
    o = Fetch(server_.Address("/bomb.htm"));
    EXPECT_EQ(o.error, "The document is larger than 100000 bytes");
    EXPECT_LE(client_.RcvdCount(), 100000);
    EXPECT_LE(fs::file_size(folder_ / "bomb.htm"), 100000u);
    EXPECT_EQ(o.Count("end"), 0);
}

// The first length is 2 to the power of 63, one more than a signed 64-bit number can hold; the
// second is 2 to the power of 64, which would wrap to 0 in an unsigned one. A length that
// overflowed into a small or negative value would slip under the limit, so all three must give the
// ordinary size message.
TEST_F(HttpClientTest, LengthBeyondAnyFileIsRefused) {
    for (const std::string length :
         {"9223372036854775808", "18446744073709551616", "99999999999999999999999999999"}) {
        SCOPED_TRACE(length);
        ScriptedResponse r;
        r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + length + "\r\n";
        r.body = "<p>short</p>";
        server_.Route("/long.htm", r);
        const Outcome o = Fetch(server_.Address("/long.htm"));
        EXPECT_EQ(o.error, HttpSizeLimitReason(client_.MaxBodySize));
        EXPECT_TRUE(o.events.empty());
        EXPECT_TRUE(FilesIn(folder_).empty());
    }
}

TEST_F(HttpClientTest, HeadTooLongIsSaidSo) {
    // One field of 10 MB, and a head of 10 MB in short fields.
    struct Case {
        std::string name;
        std::string fields;
    };
    std::string many;
    while (many.size() < 10 * 1024 * 1024) {
        // The text grows with each round, so its current size gives every field a different name.
        many += "X-Filler-" + std::to_string(many.size()) + ": abcdefghijklmnop\r\n";
    }
    const Case cases[] = {
        {"one field", "X-Big: " + std::string(10 * 1024 * 1024, 'b') + "\r\n"},
        {"many fields", many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponse r;
        r.head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + c.fields;
        r.body = "<p>body</p>";
        server_.Route("/head.htm", r);
        const Outcome o = Fetch(server_.Address("/head.htm"));
        // Only the start of the message is compared, so further detail may follow the fixed
        // reason. The output on failure is cut to 200 characters in case the message repeats part
        // of the huge head.
        EXPECT_EQ(o.error.substr(0, kHttpHeadTooLongReason.size()), kHttpHeadTooLongReason)
            << o.error.substr(0, 200);
        // The user should read that the head is too long, not a message about memory running out.
        EXPECT_EQ(o.error.find("memory"), std::string::npos) << o.error;
        EXPECT_TRUE(o.events.empty());
    }
}

}  // namespace
}  // namespace quillet
