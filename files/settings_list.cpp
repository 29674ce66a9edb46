/*
 * Turns the file reader's faults into a settings list's text, problem and writable flag, and
 * writes a list back through the atomic writer unless its reading marked it unwritable.
 */
#include "files/settings_list.h"

#include "files/atomic_write.h"
#include "files/error_text.h"
#include "files/file_kind.h"
#include "files/regular_file.h"

#include <cerrno>

namespace qlx8::files {

SettingsListText readSettingsList(const std::filesystem::path& file, std::size_t limit,
                                  std::string_view holds) {
    const FileText read = readRegularFile(file, limit);
    SettingsListText list;
    switch (read.fault) {
    case ReadFault::None:
        list.text = read.text;
        break;
    case ReadFault::System:
        // A missing file is an empty list with no problem and stays writable, so the first save
        // creates it.
        if (read.error != ENOENT) {
            list.writable = false;
            list.problem = file.string() + " cannot be read: " + errorText(read.error);
        }
        break;
    case ReadFault::NotRegular:
        list.writable = false;
        // With holds "a list of ports", a folder reads as "FILE is a folder, not a list of ports".
        list.problem = file.string() + " is " + specialFileKind(read.mode) + ", not " + std::string(holds);
        break;
    case ReadFault::TooLarge:
        list.writable = false;
        list.problem = file.string() + " is larger than " + std::to_string(limit) + " bytes, too large for " +
                       std::string(holds);
        break;
    }
    return list;
}

std::optional<std::string> writeSettingsList(const std::filesystem::path& file, const std::string& text,
                                             bool writable, std::string_view holds) {
    // "a list of ports" is saved as "the list of ports".
    const std::string_view list = holds.starts_with("a ") ? holds.substr(2) : holds;
    // Every failure message starts with this prefix.
    const std::string failure = "Cannot save the " + std::string(list) + " to " + file.string() + ": ";
    // A list that could not be read is refused before any folder is made or file touched.
    if (!writable)
        return failure + "the file could not be read, so it is left as it is";
    std::error_code ec;
    // Missing folders on the way are made first; folders that already exist are no error.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return failure + ec.message();
    if (const WriteFailure reason = writeFileAtomically(file, text))
        return failure + *reason;
    return std::nullopt;
}

} // namespace qlx8::files
