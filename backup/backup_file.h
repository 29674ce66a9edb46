#pragma once

#include "backup/parameter_ref.h"
#include "model/program_data.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qlx8::backup {

// A backup (every setting of a controller) or a restore journal (the values a restore replaced):
// JSON text with a header (firmware, date, channel count, the station address it was read from) and
// one line per parameter and per program pattern, so that files diff well under version control.
struct BackupEntry {
    ParameterRef ref;
    std::uint16_t word = 0;
    int line = 0; // where the entry stood in the file it was read from
};

struct Backup {
    std::string kind = "backup"; // or "journal"
    std::string firmware;
    std::string date; // ISO 8601, UTC
    int channels = 8;
    std::optional<int> station; // none in a file written before the station was recorded
    std::vector<BackupEntry> parameters;
    std::optional<model::ProgramData> program;
};

std::string formatBackup(const Backup& backup);

// Checks the whole text before anything is taken from it; throws FileError with
// "NAME:LINE: reason" for the first fault: not JSON, not a backup, an unknown or live
// parameter, a channel the file's controller lacks, a value out of range, a duplicate, a program
// pattern out of shape.
Backup parseBackup(const std::string& text, const std::string& fileName);

std::string readTextFile(const std::filesystem::path& file);
// Writes a temporary file in the same folder, syncs it and renames it over `file`; throws FileError
// naming the file and the reason. readTextFile throws the same.
void writeTextFileAtomically(const std::filesystem::path& file, const std::string& text);
// The same for a file that must not exist yet: false, and nothing written, when the name is taken.
bool writeNewTextFile(const std::filesystem::path& file, const std::string& text);

// The firmware version word as text ("2.20").
std::string firmwareText(std::uint16_t word);

// Now as ISO 8601 UTC with seconds ("2026-12-12T16:50:00Z").
std::string isoTimeNow();

} // namespace qlx8::backup
