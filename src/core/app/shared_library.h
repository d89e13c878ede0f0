#pragma once

// A shared library opened when the program first needs it, not when it starts. The HTTP and
// spreadsheet libraries bring some thirty libraries with them; loading those at every start
// took ten times as long as starting the rest of the program, which a count of a small folder
// or a script that runs quillet-count once per page pays in full. Opened once, a library stays
// loaded until the program ends.

#include <string>

namespace quillet {

class SharedLibrary {
  public:
    // Opens the library by the name the loader knows it by (such as "libcurl.so.4"). Throws
    // Error("Cannot load <name>: <the loader's reason>") when it cannot be opened.
    explicit SharedLibrary(std::string name);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The function called name, as a pointer of type F, such as decltype(&curl_easy_init).
    // Throws Error("Cannot load <library>: <the loader's reason>") when the library lacks it.
    template <typename F>
    F Function(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }
    // Function, stored in function: library.Take(api.easy_init, "curl_easy_init").
    template <typename F>
    void Take(F& function, const char* name) const {
        function = Function<F>(name);
    }

  private:
    void* Symbol(const char* name) const;

    std::string name_;
    void* handle_ = nullptr;
};

}  // namespace quillet
