/*
 * Locates the folder of the controller settings file and reads or writes the single 16-bit
 * settings number it holds. loadSettingsWord checks the path with stat before opening, opens
 * without blocking, and checks the open descriptor again. It then reads a bounded amount through
 * readAtMost and parses the first line; each failure becomes an Invalid result through invalid.
 * saveSettingsWord creates the folder and hands the decimal line to the atomic writer, wrapping
 * any failure through failure.
 */
#include "line/settings_file.h"

#include "files/atomic_write.h"
#include "files/error_text.h"
#include "files/file_kind.h"
#include "files/shown_text.h"
#include "serial/unique_fd.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx8::line {

namespace {

// This is the largest value a std::uint16_t holds, so the cast on success cannot wrap.
constexpr int kMaxWord = 65535;

std::string failure(const std::filesystem::path& file, const std::string& what) {
    return "Cannot save the communication settings to " + file.string() + ": " + what;
}

LoadedSettings invalid(const std::filesystem::path& file, const std::string& reason) {
    return {SettingsLoad::Invalid, 0, file.string() + ": " + reason};
}

// Why something that is not a regular file cannot be the settings file.
std::string notAFile(mode_t mode) {
    return "is " + files::specialFileKind(mode) + ", not a settings file";
}

// Reads up to `limit` bytes; nothing on a read error (errno tells which).
std::optional<std::string> readAtMost(int fd, std::size_t limit) {
    // The buffer is sized to the limit up front and cut back to what arrived. A short file thus
    // yields a short string, and an empty file an empty one.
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

} // namespace

std::filesystem::path settingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty variable counts as unset and falls through to the next choice.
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
    if (::stat(file.c_str(), &seen) != 0) {
        if (errno == ENOENT)
            return {SettingsLoad::Missing, 0, {}};
        return invalid(file, std::string("cannot be read: ") + files::errorText(errno));
    }
    if (!S_ISREG(seen.st_mode))
        return invalid(file, notAFile(seen.st_mode));
    const serial::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return invalid(file, std::string("cannot be read: ") + files::errorText(errno));
    struct stat opened {};
    // Checking the descriptor again catches a name that was swapped for something else between the
    // stat and the open.
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return invalid(file, notAFile(opened.st_mode));
    const std::optional<std::string> text = readAtMost(fd.get(), kMaxSettingsFileRead);
    if (!text)
        return invalid(file, std::string("cannot be read: ") + files::errorText(errno));

    const std::size_t lineEnd = text->find('\n');
    // A first line without a newline is too long only when the read filled the limit. A shorter
    // file without a trailing newline is read whole as its line.
    if (lineEnd == std::string::npos && text->size() == kMaxSettingsFileRead)
        return invalid(file, "the first line is longer than " + std::to_string(kMaxSettingsFileRead) +
                                 " bytes; it should hold only the settings number");
    std::string line = text->substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    int value = -1;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // from_chars skips no spaces and takes no plus sign, so " 421" and "+421" are refused.
    // "421\r\n" gives 421 once the carriage return is dropped.
    if (line.empty() || error != std::errc() || end != line.data() + line.size() || value < 0 ||
        value > kMaxWord)
        return invalid(file, "\"" + files::shownText(line) + "\" is not a settings number (0 to 65535)");
    return {SettingsLoad::Loaded, static_cast<std::uint16_t>(value), {}};
}

std::optional<std::string> saveSettingsWord(const std::filesystem::path& folder, std::uint16_t word) {
    const std::filesystem::path file = folder / kSettingsFileName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return failure(file, ec.message());
    // The settings file is the program's own: whatever unusable stands there is replaced only after
    // the user agreed (ComProtocolLogic keeps it until then), and never what a link leads to.
    if (const files::WriteFailure reason =
            files::writeFileAtomically(file, std::to_string(word) + "\n", files::NotRegular::ReplaceName))
        return failure(file, *reason);
    return std::nullopt;
}

} // namespace qlx8::line
