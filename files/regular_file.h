#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace qlx8::files {

// The whole text of a regular file of at most `limit` bytes. Anything else is not opened for
// reading at all, or is opened without waiting (O_NONBLOCK) and left unread once the descriptor
// shows what it is, so a named pipe or a device swapped in at the last moment cannot block or be
// read from.
enum class ReadFault {
    None,
    System,     // `error` holds errno (ENOENT for a missing file)
    NotRegular, // `mode` tells what stands there
    TooLarge,
};
struct FileText {
    std::string text;
    ReadFault fault = ReadFault::None;
    int error = 0;
    mode_t mode = 0;
};
FileText readRegularFile(const std::filesystem::path& file, std::size_t limit);

} // namespace qlx8::files
