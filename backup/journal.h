#pragma once

#include "backup/backup_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace qlx8::backup {

// A restore's journal: the values it is about to replace, kept before its first write so that
// restoring the journal puts them back. `programBefore` is the controller's whole program, given
// when the restore writes program words.
Backup journalOf(int channels, std::uint16_t firmware, std::span<const ParameterValue> replaced,
                 const std::optional<model::ProgramData>& programBefore);

// Writes `journal` as a new file "STEM-TIME.json" in `folder` (TIME from its date, as
// 20261212T165000Z; "-2", "-3", ... added while the name is taken), never over another file.
// Returns its path; throws FileError.
std::filesystem::path writeNewJournal(const Backup& journal, const std::filesystem::path& folder,
                                      const std::string& stem);

} // namespace qlx8::backup
