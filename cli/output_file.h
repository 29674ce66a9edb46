#pragma once

#include <ostream>
#include <string>

namespace qlx8::cli {

// Where a command saves what it read from the controller: a regular file, replaced atomically, or
// standard output when the name is "-". Anything else at the name (a device, a named pipe, a
// folder) is refused before the controller is asked for anything, and left as it is.
class OutputFile {
public:
    explicit OutputFile(const std::string& name);

    bool toStandardOutput() const { return name_ == "-"; }
    // Writes `text` to the file, or to `out` for "-"; throws CommandError (file) naming the file and
    // the reason.
    void write(const std::string& text, std::ostream& out) const;

private:
    std::string name_;
};

} // namespace qlx8::cli
