#pragma once

#include <stdexcept>
#include <string>

namespace qlx8::cli {

// Exit statuses of qlx8ctl, one per kind of failure; `qlx8ctl --help` and the man page list them.
enum class ExitStatus : int {
    Ok = 0,
    Different = 1, // diff: the controller differs from the backup
    Usage = 2,     // a mistyped command, option, name, channel or value
    NoPort = 3,    // the port is missing, busy, not permitted, or went away
    NoAnswer = 4,  // the controller did not answer, or only with damaged frames
    Refused = 5,   // the controller refused a request, or a value was out of range
    File = 6,      // a file could not be read, written or understood
    Failure = 7,   // anything else that stopped the command
};

// A failure that ends the command: its message goes to stderr, its status is the exit status.
class CommandError : public std::runtime_error {
public:
    CommandError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus status() const noexcept { return status_; }

private:
    ExitStatus status_;
};

} // namespace qlx8::cli
