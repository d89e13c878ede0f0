#pragma once

#include <string>

namespace quillet {

// The decimal point of the user's LC_NUMERIC locale (LC_ALL, then LC_NUMERIC, then LANG, as
// the C library resolves them), "." when none is set or the locale is not installed.
std::string SystemDecimalSeparator();

// The decimal point of the named locale, "." when it is not installed.
std::string DecimalSeparatorOf(const std::string& localeName);

}  // namespace quillet
