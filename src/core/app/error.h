#pragma once

#include <stdexcept>
#include <string>

namespace quillet {

// An error the user sees. Its message is the program's own text, shown exactly as it stands,
// so tests compare it to the letter.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quillet
