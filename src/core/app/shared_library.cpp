#include "app/shared_library.h"

#include <dlfcn.h>

#include <utility>

#include "app/error.h"

namespace quillet {

namespace {

std::string LoaderReason() {
    const char* reason = dlerror();
    return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(std::string name) : name_(std::move(name)) {
    // RTLD_LOCAL keeps the library's symbols to the pointers taken from it; RTLD_NOW finds a
    // broken library here rather than at some later call.
    handle_ = dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        throw Error("Cannot load " + name_ + ": " + LoaderReason());
}

void* SharedLibrary::Symbol(const char* name) const {
    dlerror();  // a null symbol is only an error when dlerror says so
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr)
        throw Error("Cannot load " + name_ + ": " + LoaderReason());
    return symbol;
}

}  // namespace quillet
