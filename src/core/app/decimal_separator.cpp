// The separator is read through a locale object of its own (newlocale), so asking never
// changes the locale of the running program, which other threads may be using.

#include "app/decimal_separator.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "text/charset.h"

namespace quillet {

std::string DecimalSeparatorOf(const std::string& localeName) {
    locale_t loc = newlocale(LC_NUMERIC_MASK, localeName.c_str(), static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return ".";
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    std::string separator = radix != nullptr ? radix : "";
    freelocale(loc);
    // An empty answer, or one in a legacy encoding that is not UTF-8, cannot be shown in the
    // price fields; the point is the safe reading then.
    if (separator.empty() || !IsValidUtf8(separator))
        return ".";
    return separator;
}

std::string SystemDecimalSeparator() {
    // The same order in which the C library resolves the numeric category: the first of these
    // variables that is set and not empty names the locale.
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return DecimalSeparatorOf(value);
    }
    return ".";
}

}  // namespace quillet
