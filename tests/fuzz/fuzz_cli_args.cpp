// Feeds arbitrary command lines to quillet-count's parser: the bytes, split at NUL bytes, are
// the arguments. Parsing must never crash; a command line it accepts must stay accepted when
// "--" and a file are added at its end, and a refused one must say why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/count_command.h"

namespace {

std::string Check(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "quillet-count";
    argv.push_back(program.data());
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return quillet::cli::CheckArguments(static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    const std::string error = Check(args);
    if (error.empty()) {
        args.push_back("--");
        args.push_back("page.htm");
        if (!Check(args).empty())
            std::abort();
    }
    return 0;
}
