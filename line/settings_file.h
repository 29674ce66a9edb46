#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qlx8::line {

inline constexpr const char* kSettingsFileName = "SETQLX.$$$";
// The settings file holds one short line; no more than this is ever read of it.
inline constexpr std::size_t kMaxSettingsFileRead = 4096;

// The folder of the settings file: $XDG_CONFIG_HOME/qlx8-setup, else ~/.config/qlx8-setup,
// else the working directory.
std::filesystem::path settingsFolder();

enum class SettingsLoad { Loaded, Missing, Invalid };

struct LoadedSettings {
    SettingsLoad status = SettingsLoad::Missing;
    std::uint16_t word = 0;
    std::string error; // for Invalid: what is wrong, naming the file
};

// Reads the settings word from the first line of the file in `folder`. Only a regular file is
// read, and only its first kMaxSettingsFileRead bytes; anything else (a folder, a device, a
// pipe, a file that cannot be opened, a first line that is too long or no number) is Invalid.
LoadedSettings loadSettingsWord(const std::filesystem::path& folder);

// Writes the settings word as one decimal line. The line goes to a temporary file in the same
// folder that is then renamed over the old file, so a failed write leaves the old file as it
// was. The file gets the permissions the umask allows. A link to a regular file is followed;
// anything else at the name (but a folder) is replaced by the file. Creates the folder. Returns
// what went wrong, or nothing.
std::optional<std::string> saveSettingsWord(const std::filesystem::path& folder, std::uint16_t word);

} // namespace qlx8::line
