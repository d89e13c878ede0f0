// One GET is a chain of transfers: each transfer is one request and one response, driven through
// curl's multi interface so that the wait for the network is cut into short polls between which
// the caller's keep-alive function runs. A redirect ends its transfer without any event and
// starts the next one at the address it names. The response head is read by this file itself
// (status line, Content-Type, Content-Length) because the reason phrase and the moment the head
// ends matter to the caller and curl offers neither directly.

#include "online/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "app/error.h"
#include "app/shared_library.h"
#include "online/document_name.h"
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

std::string_view StripLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

std::string_view TrimSpaceTab(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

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

    bool statusSeen = false;
    bool redirecting = false;
    std::string location;
    std::string redirectUrl;
    // Set when a callback stopped the transfer for a reason of ours.
    std::string failReason;
    std::exception_ptr error;
    Clock::time_point lastActivity = Clock::now();
};

void ReadStatusLine(Transfer& t, std::string_view line) {
    HttpClient::State& st = t.st;
    // "HTTP/1.1 404 Not Found": the code follows the first space, the phrase the second.
    const std::size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
    int code = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    if (ec != std::errc{}) {
        code = 0;
    }
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    st.status = code;
    st.reason = std::string(TrimSpaceTab(rest));
    st.contentType.clear();
    st.contentLength = -1;
    t.location.clear();
    t.statusSeen = true;
}

void ReadHeaderField(Transfer& t, std::string_view line) {
    HttpClient::State& st = t.st;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view name = TrimSpaceTab(line.substr(0, colon));
    const std::string_view value = TrimSpaceTab(line.substr(colon + 1));
    if (EqualsIgnoreCase(name, "Location")) {
        t.location = std::string(value);
    } else if (EqualsIgnoreCase(name, "Content-Type")) {
        st.contentType = std::string(value);
    } else if (EqualsIgnoreCase(name, "Content-Length")) {
        std::int64_t length = -1;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        st.contentLength =
            (ec == std::errc{} && end == value.data() + value.size() && length >= 0) ? length : -1;
    }
}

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
    if (IsRedirectStatus(st.status) && !t.location.empty()) {
        std::string target = ResolveAgainst(t.url, t.location);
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
    const std::string_view line = StripLineEnd(std::string_view(data, n));
    t.lastActivity = Clock::now();
    try {
        if (line.substr(0, 5) == "HTTP/") {
            ReadStatusLine(t, line);
            if (t.st.status >= 400) {
                // Nothing after the status line of a refusal matters to the caller.
                if (t.st.reason.empty()) {
                    t.st.reason = "HTTP status " + std::to_string(t.st.status);
                }
                t.failReason = t.st.reason;
                return 0;
            }
        } else if (line.empty()) {
            if (t.statusSeen && !EndOfHead(t)) {
                return 0;
            }
        } else {
            ReadHeaderField(t, line);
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
    t.lastActivity = Clock::now();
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
    curl.easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ClampMs(client.ConnectTimeout, 1, 86'400'000));
    curl.easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl.easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBodyData);
    curl.easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl.multi_add_handle(t.multi, e);
}

enum class Ending { Done, Aborted, Stalled };

// Drives the transfer until curl finishes it, Abort is called or the server stays silent too
// long. result receives curl's verdict when it finished.
Ending Run(Transfer& t, const HttpClient::KeepAlive& keepAlive, CURLcode& result) {
    HttpClient& client = t.st.client;
    const int pollMs = static_cast<int>(ClampMs(client.KeepAliveInterval, 1, 1000));
    Clock::time_point lastKeepAlive = Clock::now();
    t.lastActivity = lastKeepAlive;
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
        if (Clock::now() - t.lastActivity >= client.StallTimeout) {
            return Ending::Stalled;
        }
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

std::string HttpStallReason(std::chrono::milliseconds timeout) {
    const std::int64_t ms = timeout.count();
    const std::string amount =
        ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
    return "Timeout: the server sent nothing for " + amount;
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

    for (int redirects = 0;; ++redirects) {
        Transfer t(st, st.url, redirects);
        Configure(t);
        CURLcode result = CURLE_OK;
        const Ending ending = Run(t, keepAlive, result);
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
            fail(HttpStallReason(StallTimeout));
        }
        if (result != CURLE_OK) {
            fail(t.errorText[0] != '\0' ? std::string(t.errorText) : Curl().easy_strerror(result));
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
