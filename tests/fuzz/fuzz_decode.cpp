// Feeds arbitrary bytes to document decoding, with and without a server charset taken from the
// first bytes. Decoding must never crash and must always give well-formed UTF-8; valid UTF-8
// without a byte order mark must come back unchanged unless its NUL bytes made it UTF-16, and
// saving in the encoding read must not crash either.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const char* const kServerCharsets[] = {"",       "iso-8859-2", "shift_jis",
                                                  "koi8-r", "utf-8",      "x-bogus"};
    std::string_view server = kServerCharsets[size % std::size(kServerCharsets)];
    quillet::DecodedDocument doc = quillet::DecodeDocument(bytes, server);
    if (!quillet::IsValidUtf8(doc.text))
        std::abort();
    if (!doc.hadBom && quillet::IsValidUtf8(bytes)) {
        if (std::string_view(doc.encoding).starts_with("UTF-16")) {
            if (bytes.find('\0') == std::string_view::npos)
                std::abort();
        } else if (doc.text != bytes) {
            std::abort();
        }
    }
    std::string saved = quillet::EncodeForSave(doc.text, doc.encoding);
    (void)saved;
    return 0;
}
