/*
 * Writes a whole string to a descriptor through a replaceable write call, retrying after EINTR and
 * resuming after short writes.
 */
#include "files/write_all.h"

#include <cerrno>

namespace qlx8::files {

WriteOutcome writeAll(int fd, std::string_view text, const WriteCall& call) {
    WriteOutcome outcome;
    while (outcome.written < text.size()) {
        const ssize_t n = call(fd, text.data() + outcome.written, text.size() - outcome.written);
        if (n < 0 && errno == EINTR)
            continue;
        // Without this, a call that keeps taking nothing would loop forever, so such a call ends
        // as EIO.
        if (n <= 0) {
            outcome.error = n < 0 ? errno : EIO;
            return outcome;
        }
        outcome.written += static_cast<std::size_t>(n);
    }
    return outcome;
}

} // namespace qlx8::files
