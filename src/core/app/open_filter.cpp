/*
 * Tests the name's ending against each group of suffixes in turn; .shtml needs its own entry
 * because "page.shtml" ends in "html" but not in ".html".
 */
#include "app/open_filter.h"

#include <initializer_list>

#include "text/text_utils.h"

namespace quillet {

int OpenFilterFromName(std::string_view name) {
    for (std::string_view ext : {".htm", ".html", ".shtml"}) {
        if (EndsWithIgnoreCase(name, ext))
            return 1;
    }
    if (EndsWithIgnoreCase(name, ".asp"))
        return 2;
    for (std::string_view ext : {".sgm", ".sgml", ".xml"}) {
        if (EndsWithIgnoreCase(name, ext))
            return 3;
    }
    if (EndsWithIgnoreCase(name, ".txt"))
        return 4;
    return 5;
}

}  // namespace quillet
