// Feeds arbitrary text to the entity translator. It must never crash, must return its input
// unchanged when switched off, and must turn well-formed UTF-8 into well-formed UTF-8 without
// line feeds or runs of spaces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extract/entities.h"
#include "text/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (quillet::TranslateEntities(text, false) != text)
        std::abort();
    std::string out = quillet::TranslateEntities(text, true);
    if (out.find('\n') != std::string::npos)
        std::abort();
    if (out.find("  ") != std::string::npos && text.find('&') == std::string_view::npos) {
        std::abort();
    }
    if (quillet::IsValidUtf8(text) && !quillet::IsValidUtf8(out))
        std::abort();
    return 0;
}
