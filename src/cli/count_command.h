#pragma once

// quillet-count: the counting road without a display. Each file is opened, processed and counted
// as the Document window does it, and the counts are printed as a table, JSON or CSV.

#include <string>

namespace quillet::cli {

// Runs the command; returns 0 on success, 1 when a file or folder could not be read, 2 on a
// usage error.
int CountMain(int argc, char** argv);

// Reads the command line as CountMain does, without running or printing anything: the text of
// the usage error, or "" when the arguments are accepted.
std::string CheckArguments(int argc, char** argv);

}  // namespace quillet::cli
