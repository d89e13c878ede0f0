// One GET is a chain of transfers: each transfer is one request and one response, driven through
// curl's multi interface so that the wait for the network is cut into short polls between which
// the caller's keep-alive function runs. A redirect ends its transfer without any event and
// starts the next one at the address it names. The response head is read by HttpHeadReader
// (status line, Content-Type, Content-Length, Content-Encoding), because the reason phrase and
// the moment the head ends matter to the caller and curl offers neither directly. curl undoes
// the content codings and the chunked framing; a failure it reports is put into plain words
// here, with its own text after them.

#include "online/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "app/error.h"
#include "app/shared_library.h"
#include "online/document_name.h"
#include "online/http_head.h"
#include "text/text_utils.h"

namespace quillet {

using Clock = std::chrono::steady_clock;

struct HttpClient::State {
    explicit State(HttpClient& c) : client(c) {}

    HttpClient& client;
    std::string address;
    std::string url;
    std::string docName{kDefaultDocumentName};
    std::string reason;
    std::string contentType;
    std::ostream* stream = nullptr;
    std::int64_t rcvd = 0;
    std::int64_t contentLength = -1;
    int status = 0;
    bool busy = false;
    bool abortRequested = false;
    bool begun = false;
    bool complete = false;
};

namespace {

constexpr std::string_view kWriteFailedReason = "Can not write the document";

// The libcurl functions the client calls. The library is opened when the first page is fetched
// (see SharedLibrary for why), and set up for the whole program there.
struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_strerror) multi_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_free) free;
};

const CurlApi& Curl() {
    static const CurlApi api = [] {
        static const SharedLibrary library(QUILLET_CURL_LIBRARY);
        CurlApi loaded{};
        library.Take(loaded.global_init, "curl_global_init");
        library.Take(loaded.easy_init, "curl_easy_init");
        library.Take(loaded.easy_setopt, "curl_easy_setopt");
        library.Take(loaded.easy_cleanup, "curl_easy_cleanup");
        library.Take(loaded.easy_strerror, "curl_easy_strerror");
        library.Take(loaded.easy_getinfo, "curl_easy_getinfo");
        library.Take(loaded.multi_init, "curl_multi_init");
        library.Take(loaded.multi_add_handle, "curl_multi_add_handle");
        library.Take(loaded.multi_remove_handle, "curl_multi_remove_handle");
        library.Take(loaded.multi_perform, "curl_multi_perform");
        library.Take(loaded.multi_info_read, "curl_multi_info_read");
        library.Take(loaded.multi_poll, "curl_multi_poll");
        library.Take(loaded.multi_cleanup, "curl_multi_cleanup");
        library.Take(loaded.multi_strerror, "curl_multi_strerror");
        library.Take(loaded.slist_append, "curl_slist_append");
        library.Take(loaded.slist_free_all, "curl_slist_free_all");
        library.Take(loaded.url, "curl_url");
        library.Take(loaded.url_set, "curl_url_set");
        library.Take(loaded.url_get, "curl_url_get");
        library.Take(loaded.url_cleanup, "curl_url_cleanup");
        library.Take(loaded.free, "curl_free");
        loaded.global_init(CURL_GLOBAL_DEFAULT);
        return loaded;
    }();
    return api;
}

bool IsRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The bytes that arrived within the last window, kept in a few dozen slices so that neither a
// fast body (thousands of pieces a second) nor a slow one makes the record grow.
class RecentBytes {
  public:
    explicit RecentBytes(std::chrono::milliseconds window)
        : window_(window),
          slice_(std::max<Clock::duration>(window / 32, std::chrono::milliseconds(1))) {}

    void Add(std::size_t n, Clock::time_point now) {
        if (slices_.empty() || now - slices_.back().first >= slice_) {
            slices_.emplace_back(now, 0);
        }
        slices_.back().second += static_cast<std::int64_t>(n);
        sum_ += static_cast<std::int64_t>(n);
    }

    std::int64_t Sum(Clock::time_point now) {
        while (!slices_.empty() && now - slices_.front().first >= window_) {
            sum_ -= slices_.front().second;
            slices_.pop_front();
        }
        return sum_;
    }

  private:
    Clock::duration window_;
    Clock::duration slice_;
    std::deque<std::pair<Clock::time_point, std::int64_t>> slices_;
    std::int64_t sum_ = 0;
};

// One request and its response. Everything curl holds a pointer to lives here until the
// handles are cleaned up in the destructor, on every path out of the transfer.
struct Transfer {
    Transfer(HttpClient::State& s, std::string target, int redirectsSoFar)
        : st(s), url(std::move(target)), redirects(redirectsSoFar) {}
    ~Transfer() {
        // Only what was made is let go, so a library that failed to open is not asked again.
        if (multi != nullptr && easy != nullptr) {
            Curl().multi_remove_handle(multi, easy);
        }
        if (easy != nullptr) {
            Curl().easy_cleanup(easy);
        }
        if (multi != nullptr) {
            Curl().multi_cleanup(multi);
        }
        if (headers != nullptr) {
            Curl().slist_free_all(headers);
        }
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    HttpClient::State& st;
    std::string url;
    int redirects;
    std::string agent;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    HttpHeadReader head;
    bool redirecting = false;
    std::string redirectUrl;
    // Set when a callback stopped the transfer for a reason of ours.
    std::string failReason;
    std::exception_ptr error;
    RecentBytes recent{st.client.StallTimeout};
};

// The absolute URL that location (absolute or relative, as a Location header may hold it) names
// when read against base, with dot segments resolved; "" when it cannot be read.
std::string ResolveAgainst(const std::string& base, const std::string& location) {
    CURLU* u = Curl().url();
    if (u == nullptr) {
        return {};
    }
    std::string out;
    char* full = nullptr;
    if (Curl().url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        Curl().url_set(u, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
        Curl().url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
        out = full;
    }
    Curl().free(full);
    Curl().url_cleanup(u);
    return out;
}

// Decides at the end of the head whether this response is a redirect to follow, too large, or
// the document; returns false to stop the transfer.
bool EndOfHead(Transfer& t) {
    HttpClient::State& st = t.st;
    HttpClient& client = st.client;
    const HttpHead& head = t.head.Head();
    st.contentType = head.contentType;
    st.contentLength = head.contentLength;
    if (IsRedirectStatus(st.status) && !head.location.empty()) {
        std::string target = ResolveAgainst(t.url, head.location);
        if (!target.empty()) {
            if (t.redirects >= client.MaxRedirects) {
                t.failReason = kHttpTooManyRedirectsReason;
                return false;
            }
            t.redirecting = true;
            t.redirectUrl = std::move(target);
            return true;
        }
    }
    if (st.contentLength > client.MaxBodySize) {
        t.failReason = HttpSizeLimitReason(client.MaxBodySize);
        return false;
    }
    if (!head.unknownEncoding.empty()) {
        t.failReason = HttpUnknownEncodingReason(head.unknownEncoding);
        return false;
    }
    // The announced length counts the compressed bytes, which are never seen: what arrives is
    // the document itself, of a length nobody announced.
    if (!head.contentEncoding.empty()) {
        st.contentLength = -1;
    }
    st.docName = DocumentName(t.url, st.contentType);
    st.begun = true;
    if (client.OnDocBegin) {
        client.OnDocBegin();
    }
    return !st.abortRequested;
}

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.recent.Add(n, Clock::now());
    try {
        switch (t.head.ReadLine(std::string_view(data, n))) {
            case HttpHeadReader::Step::Status:
                t.st.status = t.head.Head().status;
                t.st.reason = t.head.Head().reason;
                if (t.st.status >= 400) {
                    // Nothing after the status line of a refusal matters to the caller.
                    if (t.st.reason.empty()) {
                        t.st.reason = "HTTP status " + std::to_string(t.st.status);
                    }
                    t.failReason = t.st.reason;
                    return 0;
                }
                break;
            case HttpHeadReader::Step::Complete:
                if (!EndOfHead(t)) {
                    return 0;
                }
                break;
            case HttpHeadReader::Step::TooLong:
                t.failReason = kHttpHeadTooLongReason;
                return 0;
            case HttpHeadReader::Step::Interim:
            case HttpHeadReader::Step::Field:
                break;
        }
    } catch (...) {
        t.error = std::current_exception();
        return 0;
    }
    return n;
}

std::size_t OnBodyData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    HttpClient::State& st = t.st;
    const std::size_t n = size * count;
    t.recent.Add(n, Clock::now());
    if (t.redirecting || !st.begun) {
        return n;  // The body of a redirect is not the document.
    }
    if (st.rcvd + static_cast<std::int64_t>(n) > st.client.MaxBodySize) {
        t.failReason = HttpSizeLimitReason(st.client.MaxBodySize);
        return 0;
    }
    try {
        if (st.stream != nullptr) {
            st.stream->write(data, static_cast<std::streamsize>(n));
            if (!*st.stream) {
                t.failReason = kWriteFailedReason;
                return 0;
            }
        }
        st.rcvd += static_cast<std::int64_t>(n);
        if (st.client.OnDocData) {
            st.client.OnDocData();
        }
    } catch (...) {
        t.error = std::current_exception();
        return 0;
    }
    return st.abortRequested ? 0 : n;
}

long ClampMs(std::chrono::milliseconds ms, long low, long high) {
    return static_cast<long>(std::clamp<std::int64_t>(ms.count(), low, high));
}

void Configure(Transfer& t) {
    HttpClient& client = t.st.client;
    const CurlApi& curl = Curl();
    t.easy = curl.easy_init();
    t.multi = curl.multi_init();
    if (t.easy == nullptr || t.multi == nullptr) {
        throw Error("Can not start the HTTP transfer");
    }
    CURL* e = t.easy;
    curl.easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl.easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
    curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy turns off any proxy the environment names: the request goes direct.
    curl.easy_setopt(e, CURLOPT_PROXY, "");
    curl.easy_setopt(e, CURLOPT_USERAGENT, client.Agent.c_str());
    // The Accept header replaces curl's own; "Pragma:" and "Expect:" make sure neither is sent.
    const std::string accept = "Accept: " + client.Accept;
    t.headers = Curl().slist_append(t.headers, accept.c_str());
    t.headers = Curl().slist_append(t.headers, "Pragma:");
    t.headers = Curl().slist_append(t.headers, "Expect:");
    // The request offers no compression, but a server may compress all the same: curl is told
    // which codings to undo, and the header that would offer them is taken out of the request.
    curl.easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    t.headers = Curl().slist_append(t.headers, "Accept-Encoding:");
    curl.easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ClampMs(client.ConnectTimeout, 1, 86'400'000));
    curl.easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl.easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBodyData);
    curl.easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl.multi_add_handle(t.multi, e);
}

enum class Ending { Done, Aborted, Stalled, PastDeadline };

// Drives the transfer until curl finishes it, Abort is called, too little arrives for too long,
// or the GET's deadline passes. result receives curl's verdict when it finished; stalledBytes
// what arrived in the last stall window when it stalled.
Ending Run(Transfer& t, const HttpClient::KeepAlive& keepAlive, Clock::time_point deadline,
           CURLcode& result, std::int64_t& stalledBytes) {
    HttpClient& client = t.st.client;
    const int pollMs = static_cast<int>(ClampMs(client.KeepAliveInterval, 1, 1000));
    const Clock::time_point start = Clock::now();
    Clock::time_point lastKeepAlive = start;
    while (true) {
        int running = 0;
        const CURLMcode mc = Curl().multi_perform(t.multi, &running);
        if (mc != CURLM_OK) {
            throw Error(Curl().multi_strerror(mc));
        }
        int queued = 0;
        while (CURLMsg* msg = Curl().multi_info_read(t.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                return Ending::Done;
            }
        }
        if (t.st.abortRequested) {
            return Ending::Aborted;
        }
        Curl().multi_poll(t.multi, nullptr, 0, pollMs, nullptr);
        const Clock::time_point now = Clock::now();
        if (keepAlive && now - lastKeepAlive >= client.KeepAliveInterval) {
            lastKeepAlive = now;
            keepAlive();
        }
        if (t.st.abortRequested) {
            return Ending::Aborted;
        }
        const Clock::time_point after = Clock::now();
        if (after >= deadline) {
            return Ending::PastDeadline;
        }
        if (after - start >= client.StallTimeout) {
            stalledBytes = t.recent.Sum(after);
            if (stalledBytes < client.StallMinBytes) {
                return Ending::Stalled;
            }
        }
    }
}

// A span of time as the messages say it: in minutes when whole minutes and minutes are wanted,
// else in seconds when whole seconds, else in milliseconds.
std::string Duration(std::chrono::milliseconds d, bool inMinutes) {
    const std::int64_t ms = d.count();
    if (inMinutes && ms % 60'000 == 0 && ms >= 60'000) {
        return std::to_string(ms / 60'000) + (ms == 60'000 ? " minute" : " minutes");
    }
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    }
    return std::to_string(ms) + " ms";
}

// Says in words what went wrong when curl ended the transfer with result, the library's own
// reason after them in brackets.
std::string FailureReason(Transfer& t, CURLcode result) {
    const HttpClient::State& st = t.st;
    const std::string library =
        t.errorText[0] != '\0' ? std::string(t.errorText) : Curl().easy_strerror(result);
    const auto said = [&library](std::string words) {
        return library.empty() ? words : words + " (" + library + ")";
    };
    // How much of the document was in hand when the connection ended.
    const auto soFar = [&st] {
        if (st.contentLength >= 0) {
            return GroupedCount(st.rcvd) + " of " + GroupedCount(st.contentLength) + " bytes.";
        }
        return GroupedCount(st.rcvd) + " bytes, before the end of the document.";
    };
    switch (result) {
        case CURLE_PARTIAL_FILE:
            if (!st.begun) {
                return said("The server closed the connection before the end of its header.");
            }
            return said("The server closed the connection after " + soFar());
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            if (st.begun) {
                return said("The connection to the server broke after " + soFar());
            }
            return said("The connection to the server broke before it answered.");
        case CURLE_GOT_NOTHING:
            return said("The server closed the connection without answering.");
        case CURLE_COULDNT_RESOLVE_HOST:
            return said("The server's name could not be found.");
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            Curl().easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osError);
            if (osError == ECONNREFUSED) {
                return said("The server refused the connection.");
            }
            if (osError == ENETUNREACH || osError == EHOSTUNREACH) {
                return said("The server cannot be reached from this computer.");
            }
            return said("The connection to the server could not be made.");
        }
        case CURLE_OPERATION_TIMEDOUT:
            // No overall timeout is given to curl: only making the connection can time out.
            return said("The server did not take the connection within " +
                        Duration(st.client.ConnectTimeout, false) + ".");
        case CURLE_OUT_OF_MEMORY:
            // curl refuses a header line beyond its own limit with this code and no text of
            // its own; while the head is read, nothing else of that size is held, so its
            // "Out of memory" would mislead and is not repeated.
            if (!t.head.Complete()) {
                return std::string(kHttpHeadTooLongReason);
            }
            return library;
        case CURLE_BAD_CONTENT_ENCODING:
            return said("The server sent a damaged compressed document.");
        case CURLE_WEIRD_SERVER_REPLY:
            return said("The server's answer is not HTTP.");
        case CURLE_UNSUPPORTED_PROTOCOL:
            return said("Only http and https addresses can be downloaded.");
        case CURLE_URL_MALFORMAT:
            return said("The address is not a valid web address.");
        case CURLE_PEER_FAILED_VERIFICATION:
            return said("The server's certificate could not be verified.");
        case CURLE_SSL_CONNECT_ERROR:
            return said("The secure connection to the server could not be made.");
        default:
            return library;
    }
}

}  // namespace

std::string NormaliseAddress(std::string_view address) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!address.empty() && isSpace(address.front())) {
        address.remove_prefix(1);
    }
    while (!address.empty() && isSpace(address.back())) {
        address.remove_suffix(1);
    }
    const std::size_t scheme = address.find("://");
    const std::size_t firstSlash = address.find('/');
    // A "://" after the first "/" belongs to the path, not to a scheme.
    if (scheme != std::string_view::npos && scheme < firstSlash) {
        return std::string(address);
    }
    return "http://" + std::string(address);
}

std::string HttpSizeLimitReason(std::int64_t maxBytes) {
    return "The document is larger than " + std::to_string(maxBytes) + " bytes";
}

std::string HttpStallReason(std::chrono::milliseconds timeout, std::int64_t bytes) {
    // A minute reads as 60 seconds here: it is the span the count was taken over.
    const std::string span = Duration(timeout, false);
    if (bytes <= 0) {
        return "Timeout: the server sent nothing for " + span;
    }
    return "Timeout: received only " + GroupedCount(bytes) + (bytes == 1 ? " byte" : " bytes") +
           " in the last " + span;
}

std::string HttpDeadlineReason(std::chrono::milliseconds deadline, std::int64_t rcvd,
                               std::int64_t length) {
    const std::string got =
        length >= 0 ? GroupedCount(rcvd) + " of " + GroupedCount(length) : GroupedCount(rcvd);
    return "Timeout: the download took longer than " + Duration(deadline, true) + " (" + got +
           " bytes received)";
}

std::string HttpUnknownEncodingReason(std::string_view coding) {
    return "The server sent the document compressed as \"" + std::string(coding) +
           "\", which this program cannot read";
}

std::string GroupedCount(std::int64_t n) {
    const std::uint64_t magnitude =
        n < 0 ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

HttpClient::HttpClient() : state_(std::make_unique<State>(*this)) {}

HttpClient::~HttpClient() = default;

void HttpClient::SetAddress(std::string_view address) {
    state_->address = std::string(address);
}

const std::string& HttpClient::Address() const {
    return state_->address;
}

const std::string& HttpClient::Url() const {
    return state_->url;
}

void HttpClient::SetReceiveStream(std::ostream* stream) {
    state_->stream = stream;
}

std::ostream* HttpClient::ReceiveStream() const {
    return state_->stream;
}

void HttpClient::Get(const KeepAlive& keepAlive) {
    State& st = *state_;
    if (st.busy) {
        // A refusal must not touch the GET that runs: not even its reason phrase.
        throw Error(std::string(kHttpBusyReason));
    }
    struct BusyGuard {
        State& s;
        ~BusyGuard() {
            s.busy = false;
            s.abortRequested = false;
        }
    } guard{st};
    st.busy = true;
    st.abortRequested = false;
    st.begun = false;
    st.complete = false;
    st.status = 0;
    st.reason.clear();
    st.contentType.clear();
    st.rcvd = 0;
    st.contentLength = -1;
    st.url = NormaliseAddress(st.address);
    st.docName = DocumentName(st.url);

    const auto fail = [&st](std::string reason) {
        st.reason = std::move(reason);
        throw Error(st.reason);
    };

    const Clock::time_point deadline = Clock::now() + Deadline;
    for (int redirects = 0;; ++redirects) {
        Transfer t(st, st.url, redirects);
        Configure(t);
        CURLcode result = CURLE_OK;
        std::int64_t stalledBytes = 0;
        const Ending ending = Run(t, keepAlive, deadline, result, stalledBytes);
        if (t.error) {
            std::rethrow_exception(t.error);
        }
        if (st.abortRequested || ending == Ending::Aborted) {
            if (st.begun && OnDocEnd) {
                OnDocEnd();
            }
            st.status = kHttpAbortedStatus;
            fail(std::string(kHttpAbortedReason));
        }
        if (!t.failReason.empty()) {
            fail(t.failReason);
        }
        if (ending == Ending::Stalled) {
            fail(HttpStallReason(StallTimeout, stalledBytes));
        }
        if (ending == Ending::PastDeadline) {
            fail(HttpDeadlineReason(Deadline, st.rcvd, st.contentLength));
        }
        if (result != CURLE_OK) {
            fail(FailureReason(t, result));
        }
        if (t.redirecting) {
            st.url = t.redirectUrl;
            st.docName = DocumentName(st.url);
            continue;
        }
        if (!st.begun) {
            // A response without a head (which curl does not accept) is no document.
            fail("No document received");
        }
        st.complete = true;
        if (OnDocEnd) {
            OnDocEnd();
        }
        return;
    }
}

void HttpClient::Abort() {
    if (state_->busy) {
        state_->abortRequested = true;
    }
}

bool HttpClient::Busy() const {
    return state_->busy;
}

const std::string& HttpClient::DocName() const {
    return state_->docName;
}

std::int64_t HttpClient::RcvdCount() const {
    return state_->rcvd;
}

std::int64_t HttpClient::ContentLength() const {
    return state_->contentLength;
}

bool HttpClient::Complete() const {
    return state_->complete;
}

int HttpClient::StatusCode() const {
    return state_->status;
}

const std::string& HttpClient::ReasonPhrase() const {
    return state_->reason;
}

const std::string& HttpClient::ContentType() const {
    return state_->contentType;
}

std::string HttpClient::Charset() const {
    return CharsetOf(state_->contentType);
}

}  // namespace quillet
