#include "app/settings_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace qlx8::app {

namespace {

constexpr int kMaxWord = 65535;

std::string failure(const std::filesystem::path& file, const std::string& what) {
    return "Cannot save the communication settings to " + file.string() + ": " + what;
}

// Writes all of `text` to the descriptor; false on any short or failed write.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::filesystem::path settingsFolder() {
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
    std::ifstream in(file);
    if (!in)
        return {SettingsLoad::Missing, 0, {}};
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    int value = -1;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || error != std::errc() || end != line.data() + line.size() || value < 0 ||
        value > kMaxWord)
        return {SettingsLoad::Invalid, 0,
                file.string() + ": \"" + line + "\" is not a settings number (0 to 65535)"};
    return {SettingsLoad::Loaded, static_cast<std::uint16_t>(value), {}};
}

std::optional<std::string> saveSettingsWord(const std::filesystem::path& folder, std::uint16_t word) {
    const std::filesystem::path file = folder / kSettingsFileName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return failure(file, ec.message());
    std::string temporary = (folder / (std::string(kSettingsFileName) + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return failure(file, std::strerror(errno));
    const bool written = writeAll(fd, std::to_string(word) + "\n") && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        const std::string reason = std::strerror(written ? errno : writeErrno);
        std::remove(temporary.c_str());
        return failure(file, reason);
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        return failure(file, reason);
    }
    return std::nullopt;
}

} // namespace qlx8::app
