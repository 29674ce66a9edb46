#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include <unistd.h>

namespace qlx8::files {

// How a descriptor is written; ::write, or a stand-in that fails where a test wants it to.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes all of `text` to `fd`, going on after a signal and after a short write. `error` is 0 when
// everything went out; otherwise errno (EIO for a write that took nothing) and `written` how much
// of the text went out before it.
struct WriteOutcome {
    std::size_t written = 0;
    int error = 0;
};
WriteOutcome writeAll(int fd, std::string_view text, const WriteCall& call = ::write);

} // namespace qlx8::files
