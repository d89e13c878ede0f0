#pragma once

// HttpClient fetches one document over HTTP/1.0 (HTTPS too) on the caller's thread, with libcurl
// underneath. A GET runs to its end before it returns, but it calls the caller's keep-alive
// function every few tens of milliseconds meanwhile, so a window stays usable and can call
// Abort. The body is written into the caller's stream chunk by chunk and never held in memory.
//
// Events: for a status below 400 the client raises OnDocBegin once the headers are in (DocName,
// ContentLength and ContentType are known then), OnDocData after every chunk of the body, and
// OnDocEnd when the body is complete. A status of 400 or more ends the transfer at the status
// line without any event. Redirects are followed before any event, so the events and the
// document name belong to the final address.
//
// Interim answers (1xx) before the real one are skipped. A body sent compressed (gzip or
// deflate, although the request never offers them) is undone before it reaches the stream, so
// the stream and the byte counts always hold the document itself; any other coding is refused.
//
// Every failure of Get throws quillet::Error whose message is the reason to show the user, in
// plain words with the library's own reason after them in brackets; for a failed transfer
// ReasonPhrase() holds the same text. A refusal because a GET is already running leaves
// everything of that running GET as it was, its reason phrase included.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace quillet {

inline constexpr std::string_view kHttpAgent = "Quillet 2.2";
inline constexpr std::string_view kHttpAccept =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
inline constexpr std::string_view kHttpAbortedReason = "Connection aborted on request";
inline constexpr std::string_view kHttpBusyReason = "HTTP client is busy";
inline constexpr std::string_view kHttpTooManyRedirectsReason = "Too many redirects";
inline constexpr std::string_view kHttpHeadTooLongReason = "The server's header is too long";
inline constexpr int kHttpAbortedStatus = 404;

// The URL that address stands for: an address without a scheme (a host, optionally followed by
// a port and a path) is taken as http, so on port 80 unless it names a port; "http://" and
// "https://" (in any case) are kept. Spaces and line breaks around a pasted address are dropped.
std::string NormaliseAddress(std::string_view address);

// The reason shown when a body grows beyond maxBytes.
std::string HttpSizeLimitReason(std::int64_t maxBytes);
// The reason shown when only bytes (0: nothing) arrived in the last timeout.
std::string HttpStallReason(std::chrono::milliseconds timeout, std::int64_t bytes = 0);
// The reason shown when a GET is still running at its deadline, with rcvd of length (-1: not
// announced) body bytes in hand.
std::string HttpDeadlineReason(std::chrono::milliseconds deadline, std::int64_t rcvd,
                               std::int64_t length);
// The reason shown for a body in a content coding the client cannot undo.
std::string HttpUnknownEncodingReason(std::string_view coding);
// A count with its thousands grouped by commas, as the messages show it: 130,643.
std::string GroupedCount(std::int64_t n);

class HttpClient {
  public:
    using Event = std::function<void()>;
    using KeepAlive = std::function<void()>;

    // Sent as the User-Agent and Accept headers.
    std::string Agent{kHttpAgent};
    std::string Accept{kHttpAccept};
    // How long making the connection may take before the GET fails.
    std::chrono::milliseconds ConnectTimeout{30'000};
    // Once the request is under way, the GET fails when fewer than StallMinBytes arrive within
    // any StallTimeout: a server that sends nothing, or only a trickle, is given up on.
    std::chrono::milliseconds StallTimeout{60'000};
    std::int64_t StallMinBytes = 1024;
    // The whole GET, redirects included, must end within this time, however steadily the
    // bytes come.
    std::chrono::milliseconds Deadline{600'000};
    // A body (announced or received) larger than this fails the GET.
    std::int64_t MaxBodySize = std::int64_t{256} * 1024 * 1024;
    // Redirects (301, 302, 303, 307, 308) followed for one GET; one more fails it.
    int MaxRedirects = 5;
    // The longest wait between two calls of the keep-alive function while data is slow.
    std::chrono::milliseconds KeepAliveInterval{20};

    Event OnDocBegin;
    Event OnDocData;
    Event OnDocEnd;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The address as the user wrote it (see NormaliseAddress for how it is read).
    void SetAddress(std::string_view address);
    const std::string& Address() const;
    // The URL of the running or last GET: the normalised address, or where redirects led.
    const std::string& Url() const;

    // The stream the body is written into, or none (then the body is only counted). It may be
    // set from OnDocBegin; the client never closes or deletes it.
    void SetReceiveStream(std::ostream* stream);
    std::ostream* ReceiveStream() const;

    // Runs the GET to its end, calling keepAlive (when given) often while it waits. Throws
    // quillet::Error when the client is busy, the connection cannot be made or stalls, the
    // status is 400 or more, the body is too large or cannot be written, or Abort was called.
    void Get(const KeepAlive& keepAlive = {});

    // Ends the running GET (from the keep-alive function or an event). When the body had begun,
    // OnDocEnd is raised first; the status then reads 404 with the reason "Connection aborted on
    // request". Does nothing when no GET runs.
    void Abort();
    bool Busy() const;

    // The document name (see DocumentName); final once OnDocBegin has been raised.
    const std::string& DocName() const;
    // Body bytes received so far, and the length the server announced (-1 when none, and
    // when the body comes compressed, since the length then counts the compressed bytes).
    std::int64_t RcvdCount() const;
    std::int64_t ContentLength() const;
    // True when the last GET's body arrived whole; false while it runs and after an abort,
    // so OnDocEnd can tell a whole document from the part an abort leaves.
    bool Complete() const;
    // The status of the last response (0 before any arrived) and its reason phrase, or the
    // client's own reason for a failure.
    int StatusCode() const;
    const std::string& ReasonPhrase() const;
    // The Content-Type of the document and its charset parameter ("" when none), which
    // DecodeDocument takes as the HTTP charset.
    const std::string& ContentType() const;
    std::string Charset() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace quillet
