#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qlx8::files {

// Why a write failed, without the file's name; nothing when the file was written.
using WriteFailure = std::optional<std::string>;

// What a write does where the name, or what its links lead to, is no regular file.
enum class NotRegular {
    Refuse, // refused and left as it is
    // The name itself is replaced by the new file, and what a link led to stays as it is: for a
    // program's own file in its own folder, once the user agreed to replace what stands there.
    // A folder is never replaced.
    ReplaceName,
};

// Every file the programs keep is written this way: the text goes to a temporary file in the same
// folder, is synced and renamed over `file`, and the folder is synced, so a reader sees the old
// file or the new one and never a part. A symbolic link is followed to the regular file it leads
// to, which is replaced while the link stays. Whatever else stands at the name (a folder, a device,
// a named pipe, a socket) is handled as `notRegular` says. The file gets the permissions the umask
// allows (0666 less the umask), never more than the file it replaces allowed.
WriteFailure writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                                 NotRegular notRegular = NotRegular::Refuse);

// Why writeFileAtomically would refuse `file` before writing anything (what stands there, or where
// its links lead, is not a regular file); nothing when a write may go ahead. Lets a command refuse
// before it spends time gathering what to write.
WriteFailure refusedTarget(const std::filesystem::path& file);

// writeFileAtomically for a name that must not be taken yet. The name is claimed by exclusive creation, so
// two writers never get the same one; `NameTaken` when something already stands there (nothing
// written, nothing changed).
enum class NewFile { Written, NameTaken, Failed };
struct NewFileResult {
    NewFile outcome;
    std::string failure; // why, when Failed
};
NewFileResult writeNewFile(const std::filesystem::path& file, std::string_view text);

} // namespace qlx8::files
