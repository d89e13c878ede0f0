/*
 * Opens libraries by name and calls or looks up functions in them, checking that a failure names
 * what is missing.
 */
#include "app/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/error.h"

using namespace quillet;

namespace {

// Returns the text of the Error thrown while opening the library or finding the function, or an
// empty string if neither failed. The function is never called, so its type does not matter.
std::string LoadFailure(const char* library, const char* function) {
    try {
        SharedLibrary opened(library);
        opened.Function<void (*)()>(function);
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(SharedLibrary, FunctionsOfAnOpenedLibraryWork) {
    const SharedLibrary c("libc.so.6");
    const auto length = c.Function<decltype(&std::strlen)>("strlen");
    EXPECT_EQ(length("quillet"), 7u);
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsNamedInTheError) {
    EXPECT_EQ(LoadFailure("libquillet-missing.so.1", "f")
                  .rfind("Cannot load libquillet-missing.so.1: ", 0),
              0u);
    EXPECT_EQ(
        LoadFailure("libc.so.6", "quillet_missing_function").rfind("Cannot load libc.so.6: ", 0),
        0u);
    EXPECT_NE(LoadFailure("libc.so.6", "quillet_missing_function").find("quillet_missing_function"),
              std::string::npos);
}
