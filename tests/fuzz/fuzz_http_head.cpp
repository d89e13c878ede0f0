// Feeds arbitrary bytes to the reader of HTTP answer heads, cut into lines at each line feed the
// way the transport hands them over, once with a small head limit and once with the client's
// own. Nothing may crash, and what the reader reports must hold together: a head that is done
// is the head of a real answer (never an interim 1xx), lengths are -1 or more, every coding it
// names is lower case and listed, and a head that grew too long stays refused.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "online/http_head.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void ReadAll(std::string_view input, std::size_t maxBytes) {
    quillet::HttpHeadReader reader(maxBytes);
    bool tooLong = false;
    std::size_t fed = 0;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::size_t n = end == std::string_view::npos ? input.size() : end + 1;
        const std::string_view line = input.substr(0, n);
        input.remove_prefix(n);
        fed += line.size();
        const quillet::HttpHeadReader::Step step = reader.ReadLine(line);
        const quillet::HttpHead& head = reader.Head();
        if (tooLong) {
            Check(step == quillet::HttpHeadReader::Step::TooLong);
            continue;
        }
        if (step == quillet::HttpHeadReader::Step::TooLong) {
            tooLong = true;
            Check(fed > maxBytes);
            continue;
        }
        Check(reader.Bytes() == fed && fed <= maxBytes);
        Check(head.status >= 0);
        Check(head.contentLength >= -1);
        if (step == quillet::HttpHeadReader::Step::Complete) {
            Check(reader.Complete());
            Check(head.status < 100 || head.status >= 200);
        }
        if (step == quillet::HttpHeadReader::Step::Interim) {
            Check(head.status == 0 && !reader.Complete());
        }
        for (char c : head.contentEncoding)
            Check(c < 'A' || c > 'Z');
        if (!head.unknownEncoding.empty()) {
            Check(head.contentEncoding.find(head.unknownEncoding) != std::string_view::npos);
            Check(!quillet::IsDecodableContentCoding(head.unknownEncoding));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ReadAll(input, 512);
    ReadAll(input, quillet::kMaxHttpHeadBytes);
    return 0;
}
