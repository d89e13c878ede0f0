#pragma once

// quillet-count: the counting road without a display. Each file is opened, processed and counted
// as the Document window does it, and the counts are printed as a table, JSON or CSV.

namespace quillet::cli {

// Runs the command; returns 0 on success, 1 when a file or folder could not be read, 2 on a
// usage error.
int CountMain(int argc, char** argv);

}  // namespace quillet::cli
