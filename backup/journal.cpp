/*
 * Builds a restore journal from the values a restore is about to replace and writes it as a new
 * file named from the journal's own date. journalOf fills a Backup marked as a journal and stamped
 * with the present time. writeNewJournal formats it once and then tries up to
 * kMaxJournalsPerSecond names, never writing over an existing file.
 */
#include "backup/journal.h"

#include "backup/file_error.h"

#include <algorithm>

namespace qlx8::backup {

namespace {

// Names in a folder that share one time stamp before writing a journal gives up.
constexpr int kMaxJournalsPerSecond = 100;

// "2026-12-12T16:50:00Z" as "20261212T165000Z", fit for a file name.
std::string compactTime(std::string time) {
    // Every '-' and ':' is removed wherever it stands; any other character of the time stays in
    // the name.
    std::erase_if(time, [](char c) { return c == '-' || c == ':'; });
    return time;
}

} // namespace

Backup journalOf(int channels, std::uint16_t firmware, std::span<const ParameterValue> replaced,
                 const std::optional<model::ProgramData>& programBefore) {
    Backup journal;
    journal.kind = "journal";
    journal.channels = channels;
    journal.firmware = firmwareText(firmware);
    journal.date = isoTimeNow();
    for (const ParameterValue& value : replaced)
        journal.parameters.push_back({value.ref, value.word, 0});
    journal.program = programBefore;
    return journal;
}

std::filesystem::path writeNewJournal(const Backup& journal, const std::filesystem::path& folder,
                                      const std::string& stem) {
    // The name comes from the journal's date, so two journals with one stem made in the same
    // second share it; the counter below tells them apart.
    const std::string name = stem + "-" + compactTime(journal.date);
    const std::string text = formatBackup(journal);
    // The first try has no suffix, then -2 up to -100; writeNewTextFile refuses a taken name, and
    // once the last try is refused FileError is thrown.
    for (int n = 1; n <= kMaxJournalsPerSecond; ++n) {
        std::filesystem::path file = folder / (name + (n == 1 ? "" : "-" + std::to_string(n)) + ".json");
        if (writeNewTextFile(file, text))
            return file;
    }
    throw FileError("cannot write a journal in " + (folder.empty() ? std::string(".") : folder.string()) +
                    ": every name " + name + "*.json is taken");
}

} // namespace qlx8::backup
