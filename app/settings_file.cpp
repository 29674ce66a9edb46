/*
 * Keeps one 16-bit settings number as a decimal line in a file inside a per-user configuration
 * folder. Loading checks the path with stat before opening it and checks again with fstat on the
 * descriptor. It then reads a bounded prefix and accepts only a first line that is wholly a number
 * from 0 to 65535. Saving writes the number to a new temporary file beside the target, syncs and
 * closes it, then renames it over the target, removing the temporary on any failure. Failures come
 * back as text naming the file.
 */
#include "app/settings_file.h"

#include "serial/unique_fd.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx8::app {

namespace {

constexpr int kMaxWord = 65535;
// Temporary names tried before a save gives up.
constexpr int kTemporaryAttempts = 100;

std::string failure(const std::filesystem::path& file, const std::string& what) {
    return "Cannot save the communication settings to " + file.string() + ": " + what;
}

LoadedSettings invalid(const std::filesystem::path& file, const std::string& reason) {
    // The word is 0 here and means nothing; callers go by the `SettingsLoad` state.
    return {SettingsLoad::Invalid, 0, file.string() + ": " + reason};
}

// Why something that is not a regular file cannot be the settings file.
std::string notAFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "is a folder, not a settings file";
    if (S_ISFIFO(mode))
        return "is a named pipe, not a settings file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a settings file";
    if (S_ISSOCK(mode))
        return "is a socket, not a settings file";
    return "is not a regular file";
}

// Reads up to `limit` bytes; nothing on a read error (errno tells which).
std::optional<std::string> readAtMost(int fd, std::size_t limit) {
    // The buffer is sized to `limit` up front and shrunk afterwards to the bytes actually read.
    // The loop stops at end of file, so a short file simply returns what it holds.
    std::string text(limit, '\0');
    std::size_t done = 0;
    while (done < limit) {
        const ssize_t n = ::read(fd, text.data() + done, limit - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

// Writes all of `text` to the descriptor; false on any short or failed write.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write is treated as failure so that the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a new file next to `file` with the permissions the umask allows; -1 on failure.
int createTemporary(const std::filesystem::path& file, std::string& name) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        name = file.string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        // O_EXCL guarantees a freshly created file, and O_NOFOLLOW refuses a symbolic link at that
        // name. Mode 0666 is reduced by the umask.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        // Only a name collision moves on to the next attempt; any other error is returned at once,
        // with errno intact for the caller's message.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    // After 100 collisions errno is still EEXIST, which the caller reports.
    return -1;
}

} // namespace

std::filesystem::path settingsFolder() {
    // An empty variable is treated as unset, so the search falls through to HOME/.config and
    // finally to the current folder.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != '\0')
        return std::filesystem::path(config) / "qlx8-setup";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".config" / "qlx8-setup";
    return std::filesystem::current_path();
}

LoadedSettings loadSettingsWord(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kSettingsFileName;
    // Look before opening: opening a device or a pipe can block or have effects of its own.
    struct stat seen {};
    // A missing file is a normal state (Missing), not an error.
    if (::stat(file.c_str(), &seen) != 0) {
        if (errno == ENOENT)
            return {SettingsLoad::Missing, 0, {}};
        return invalid(file, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(seen.st_mode))
        return invalid(file, notAFile(seen.st_mode));
    const serial::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return invalid(file, std::string("cannot be read: ") + std::strerror(errno));
    struct stat opened {};
    // This catches a path replaced between stat and open. If fstat fails, `opened` stays zeroed
    // and the message is "is not a regular file".
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return invalid(file, notAFile(opened.st_mode));
    const std::optional<std::string> text = readAtMost(fd.get(), kMaxSettingsFileRead);
    if (!text)
        return invalid(file, std::string("cannot be read: ") + std::strerror(errno));

    const std::size_t lineEnd = text->find('\n');
    // With no newline in a completely full read, the first line may continue past the limit, so
    // the file is refused. A shorter file without a newline is taken whole as the line.
    if (lineEnd == std::string::npos && text->size() == kMaxSettingsFileRead)
        return invalid(file, "the first line is longer than " + std::to_string(kMaxSettingsFileRead) +
                                 " bytes; it should hold only the settings number");
    std::string line = text->substr(0, lineEnd);
    // Drops the carriage return of a CRLF line ending.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    int value = -1;
    // The whole line must parse. "12a" and " 12" are refused because from_chars neither skips
    // spaces nor leaves trailing characters, "-1" fails the range check, and "70000" exceeds
    // 65535.
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || error != std::errc() || end != line.data() + line.size() || value < 0 ||
        value > kMaxWord)
        return invalid(file, "\"" + line + "\" is not a settings number (0 to 65535)");
    return {SettingsLoad::Loaded, static_cast<std::uint16_t>(value), {}};
}

std::optional<std::string> saveSettingsWord(const std::filesystem::path& folder, std::uint16_t word) {
    const std::filesystem::path file = folder / kSettingsFileName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return failure(file, ec.message());
    std::string temporary;
    const int fd = createTemporary(file, temporary);
    if (fd < 0)
        return failure(file, std::strerror(errno));
    // fsync puts the contents on disk before the rename makes them visible under the real name.
    const bool written = writeAll(fd, std::to_string(word) + "\n") && ::fsync(fd) == 0;
    // close may change errno, so the write's errno is saved first and used when the write itself
    // failed.
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        const std::string reason = std::strerror(written ? errno : writeErrno);
        std::remove(temporary.c_str());
        return failure(file, reason);
    }
    // The rename replaces any existing file in one step, since the temporary sits in the same
    // folder.
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        return failure(file, reason);
    }
    return std::nullopt;
}

} // namespace qlx8::app
