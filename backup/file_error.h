#pragma once

#include <stdexcept>
#include <string>

namespace qlx8::backup {

// A backup file that could not be read, written or understood; the message names the file (and
// the line, for a file that is refused).
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace qlx8::backup
