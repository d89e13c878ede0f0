#pragma once

// A small HTTP server for tests: one thread, one listening socket on 127.0.0.1 with a port the
// system picks, and a script of responses keyed by request target. It answers one connection
// at a time, records every request head it reads, and can answer late, slowly (down to a byte
// at a time), in chunked framing, compressed, without a length, or never. A head may hold
// interim answers (100 Continue) before the real one, and a body shorter than its announced
// length makes the server close the connection in the middle of the document. Every wait in it is
// cut into short polls that watch the stop flag, and each connection has an overall time limit, so
// a test can never hang on it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillet::test {

struct ScriptedResponse {
    // The status line and header lines, each ending in CRLF; the blank line is added.
    std::string head = "HTTP/1.0 200 OK\r\n";
    std::string body;
    // The body is sent this many times in a row, so a large body needs no large string.
    std::size_t repeat = 1;
    // Bytes per write (0: the whole body at once), and the pause before each write after the
    // first one.
    std::size_t chunkSize = 0;
    std::chrono::milliseconds chunkDelay{0};
    // The pause between reading the request and sending the head.
    std::chrono::milliseconds headDelay{0};
    // Wraps every write in chunked framing and ends with the last chunk; the head must say
    // "Transfer-Encoding: chunked" itself.
    bool chunked = false;
    // Reads the request and then stays silent until the client goes away.
    bool neverAnswer = false;
    // "gzip" or "deflate": the whole body (repeats included) is sent compressed so; the head
    // must say "Content-Encoding" itself.
    std::string compression = {};
};

// The body sent repeat times, compressed as gzip or as a zlib stream (what "deflate" means on
// the web), without ever holding the uncompressed whole.
inline std::string Compress(std::string_view body, std::size_t repeat, bool gzip) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 9,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out;
    char buf[16384];
    for (std::size_t r = 0; r <= repeat; ++r) {
        const bool last = r == repeat;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(last ? "" : body.data()));
        z.avail_in = last ? 0 : static_cast<uInt>(body.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

class HttpTestServer {
  public:
    HttpTestServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) {
            throw std::runtime_error("socket failed");
        }
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(listener_);
            throw std::runtime_error("bind or listen failed");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ~HttpTestServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Answers requests for target (such as "/docs/") with response; other targets get a 404.
    void Route(const std::string& target, ScriptedResponse response) {
        std::lock_guard lock(mutex_);
        routes_[target] = std::move(response);
    }

    // Answers every target that has no route of its own with response, instead of a 404: a
    // server on which every path is a page.
    void RouteEverythingElse(ScriptedResponse response) {
        std::lock_guard lock(mutex_);
        everythingElse_ = std::move(response);
        answersEverything_ = true;
    }

    int Port() const { return port_; }
    // "127.0.0.1:port" followed by path: an address without a scheme.
    std::string Address(std::string_view path = {}) const {
        return "127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // The request heads read so far, each up to and including the blank line.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Connections that ended because the client went away while the server was still sending.
    int ClientsGone() const { return clientsGone_; }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kConnectionLimit{20};
    static constexpr int kPollMs = 20;

    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) <= 0) {
                continue;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            Handle(fd);
            ::close(fd);
        }
    }

    bool TimeLeft(Clock::time_point deadline) const { return !stop_ && Clock::now() < deadline; }

    // Sleeps for d in short steps; false when the server is stopping.
    bool Pause(std::chrono::milliseconds d) {
        const auto until = Clock::now() + d;
        while (Clock::now() < until) {
            if (stop_) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Writes all of data; false when the client went away, the server stops, or time is up.
    bool SendAll(int fd, std::string_view data, Clock::time_point deadline) {
        while (!data.empty()) {
            if (!TimeLeft(deadline)) {
                return false;
            }
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kPollMs) <= 0) {
                continue;
            }
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                ++clientsGone_;
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool SendPiece(int fd, std::string_view piece, bool chunked, Clock::time_point deadline) {
        if (!chunked) {
            return SendAll(fd, piece, deadline);
        }
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        return SendAll(fd, size, deadline) && SendAll(fd, piece, deadline) &&
               SendAll(fd, "\r\n", deadline);
    }

    void Handle(int fd) {
        const auto deadline = Clock::now() + kConnectionLimit;
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            if (!TimeLeft(deadline)) {
                return;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) <= 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                return;
            }
            request.append(buf, static_cast<std::size_t>(n));
        }
        ScriptedResponse response;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // The target is the second word of the request line.
            const std::size_t a = request.find(' ');
            const std::size_t b = request.find(' ', a + 1);
            const std::string target = request.substr(a + 1, b - a - 1);
            const auto it = routes_.find(target);
            if (it != routes_.end()) {
                response = it->second;
            } else if (answersEverything_) {
                response = everythingElse_;
            } else {
                response.head = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n";
                response.body = "<html><body>missing</body></html>";
            }
        }
        if (response.neverAnswer) {
            // Wait until the client hangs up (recv sees the end) or time runs out.
            while (TimeLeft(deadline)) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, kPollMs) > 0) {
                    char buf[256];
                    if (::recv(fd, buf, sizeof buf, 0) <= 0) {
                        return;
                    }
                }
            }
            return;
        }
        if (!Pause(response.headDelay) || !SendAll(fd, response.head + "\r\n", deadline)) {
            return;
        }
        if (!response.compression.empty()) {
            response.body =
                Compress(response.body, response.repeat, response.compression == "gzip");
            response.repeat = 1;
        }
        const std::string_view body = response.body;
        const std::size_t step = response.chunkSize == 0 ? body.size() : response.chunkSize;
        bool first = true;
        for (std::size_t r = 0; r < response.repeat; ++r) {
            for (std::size_t at = 0; at < body.size(); at += step) {
                if (!first && !Pause(response.chunkDelay)) {
                    return;
                }
                first = false;
                if (!SendPiece(fd, body.substr(at, step), response.chunked, deadline)) {
                    return;
                }
            }
        }
        if (response.chunked) {
            SendAll(fd, "0\r\n\r\n", deadline);
        }
        ::shutdown(fd, SHUT_WR);
        // Let the client read to the end before the socket closes.
        for (int i = 0; i < 50 && TimeLeft(deadline); ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) > 0) {
                char buf[256];
                if (::recv(fd, buf, sizeof buf, 0) <= 0) {
                    return;
                }
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> clientsGone_{0};
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedResponse> routes_;
    ScriptedResponse everythingElse_;
    bool answersEverything_ = false;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace quillet::test
