#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qlx8::files {

// A list the programs keep in the settings folder beside the settings file, one entry a line (the
// ports the user added, the controllers known on each port).
struct SettingsListText {
    std::string text;                   // empty when the file is missing or unusable
    std::optional<std::string> problem; // why the file could not be used; nothing when missing
    // False when the file exists but could not be read (a folder, a device, too large): it is then
    // never replaced.
    bool writable = true;
};

// Reads `file` only when it is a regular file of at most `limit` bytes; `holds` says what it holds
// ("a list of ports") for the problem's words.
SettingsListText readSettingsList(const std::filesystem::path& file, std::size_t limit,
                                  std::string_view holds);

// Writes `text` as `file` through the atomic writer, making its folder when missing, unless the
// list was not `writable`; what went wrong in words ("Cannot save the list of ports to FILE: ..."),
// or nothing.
std::optional<std::string> writeSettingsList(const std::filesystem::path& file, const std::string& text,
                                             bool writable, std::string_view holds);

} // namespace qlx8::files
