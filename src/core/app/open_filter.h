#pragma once

// The open filter a document gets from the end of its name, as the Open dialog offers them:
// 1 HTML (.htm, .html, .shtml), 2 ASP (.asp), 3 SGML and XML (.sgm, .sgml, .xml), 4 text
// (.txt), 5 every other file. Letter case does not matter. Used where a document is named
// without the dialog: on the command line of either program.

#include <string_view>

namespace quillet {

int OpenFilterFromName(std::string_view name);

}  // namespace quillet
