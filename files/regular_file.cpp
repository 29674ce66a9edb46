/*
 * Reads the whole of a regular file up to a byte limit and reports every other outcome as a
 * ReadFault with its errno or mode. The path is checked with stat before opening and the
 * descriptor with fstat afterwards, so something swapped in between is still caught before any
 * read.
 */
#include "files/regular_file.h"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx8::files {

namespace {

FileText fault(ReadFault kind, int error = 0, mode_t mode = 0) {
    FileText read;
    read.fault = kind;
    read.error = error;
    read.mode = mode;
    return read;
}

} // namespace

FileText readRegularFile(const std::filesystem::path& file, std::size_t limit) {
    // Look before opening: opening a device can have effects of its own.
    struct stat seen {};
    if (::stat(file.c_str(), &seen) != 0)
        return fault(ReadFault::System, errno);
    if (!S_ISREG(seen.st_mode))
        return fault(ReadFault::NotRegular, 0, seen.st_mode);
    // O_NONBLOCK keeps the open from waiting on a named pipe swapped in after the stat.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fault(ReadFault::System, errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return fault(ReadFault::System, error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fault(ReadFault::NotRegular, 0, opened.st_mode);
    }
    // A file already over the limit is refused before anything is read.
    if (static_cast<std::uintmax_t>(opened.st_size) > limit) {
        ::close(fd);
        return fault(ReadFault::TooLarge);
    }
    // Read to the end, but never past the limit: the file may have grown since it was looked at.
    FileText read;
    std::array<char, 65536> buffer;
    // The loop runs while the text is within the limit, so it stops at most one buffer past it:
    // with limit 100, a 150-byte file gives one read of 150 bytes and then TooLarge below.
    while (read.text.size() <= limit) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return fault(ReadFault::System, error);
        }
        if (n == 0)
            break;
        read.text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (read.text.size() > limit)
        return fault(ReadFault::TooLarge);
    return read;
}

} // namespace qlx8::files
