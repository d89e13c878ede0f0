// Writes the DBF template config.ql1 from the summary record layout, so that the template and
// the records the program appends always declare the same fields. Run by the build.

#include <cstdio>
#include <string>

#include "summary/summary_record.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string bytes = quillet::BuildSummaryTemplate();
    const std::string problem = quillet::CheckSummaryTemplate(bytes);
    if (!problem.empty()) {
        std::fprintf(stderr, "the summary template is not usable: %s\n", problem.c_str());
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
