#pragma once

// HttpHeadReader reads the head of an HTTP answer line by line, the way the transport hands the
// lines over: a status line, header fields, and the blank line that ends them. Interim answers
// (100 Continue, 103 Early Hints and the other 1xx) are read and then forgotten, so the head
// that is left is the one of the real answer. The reader holds no socket and throws nothing:
// every input is data, so it can be fed anything.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet {

// The most bytes a head may take, interim answers included. A head that grows beyond it is
// refused rather than held.
inline constexpr std::size_t kMaxHttpHeadBytes = 256 * 1024;

// What the head of the real answer says.
struct HttpHead {
    int status = 0;  // 0 until a status line was read
    std::string reason;
    std::string contentType;
    // -1 when no length was announced; a length no file can have reads as the largest value,
    // so that every size limit refuses it.
    std::int64_t contentLength = -1;
    // The codings of Content-Encoding in the order they were applied, lower case and without
    // "identity", separated by ", " ("" when the body is sent as it is).
    std::string contentEncoding;
    // The first coding of Content-Encoding that the client cannot undo ("" when none).
    std::string unknownEncoding;
    std::string location;
};

class HttpHeadReader {
  public:
    enum class Step {
        Field,     // a header field (or a line before any status line, which is ignored)
        Status,    // a status line: Head().status and reason are known
        Interim,   // the blank line that ends an interim answer; its fields are forgotten
        Complete,  // the blank line that ends the head of the real answer
        TooLong,   // the head has grown beyond its limit; nothing more is read
    };

    explicit HttpHeadReader(std::size_t maxBytes = kMaxHttpHeadBytes) : maxBytes_(maxBytes) {}

    // Reads one line, with or without its line end.
    Step ReadLine(std::string_view line);

    const HttpHead& Head() const { return head_; }
    bool Complete() const { return complete_; }
    // Bytes of the head read so far, line ends included.
    std::size_t Bytes() const { return bytes_; }

  private:
    void ReadStatusLine(std::string_view line);
    void ReadField(std::string_view line);

    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    bool statusSeen_ = false;
    bool complete_ = false;
    bool tooLong_ = false;
    HttpHead head_;
};

// True for the content codings the client undoes before the body is counted.
bool IsDecodableContentCoding(std::string_view coding);

}  // namespace quillet
