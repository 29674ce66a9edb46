#include "backup/backup_file.h"
#include "backup/journal.h"
#include "cli/commands.h"
#include "cli/controller_link.h"
#include "cli/output_file.h"
#include "cli/parameter_values.h"
#include "cli/parameter_writer.h"
#include "cli/program_transfer.h"
#include "device/register_map.h"

#include <algorithm>

namespace qlx8::cli {

using backup::Backup;
using backup::BackupEntry;
using backup::formatBackup;
using backup::isoTimeNow;
using backup::parseBackup;
using backup::readTextFile;
using backup::writeTextFileAtomically;

namespace {

Backup loadBackup(const std::string& file) {
    return parseBackup(readTextFile(file), file);
}

void requireSameModel(const Backup& backup, ControllerLink& link, const std::string& file) {
    if (backup.channels != link.channelCount())
        throw CommandError(ExitStatus::File, file + " is of a " + std::to_string(backup.channels) +
                                                 "-channel controller; this one has " +
                                                 std::to_string(link.channelCount()) + " channels");
}

std::vector<ParameterRef> refsOf(const Backup& backup) {
    std::vector<ParameterRef> refs;
    for (const BackupEntry& entry : backup.parameters)
        refs.push_back(entry.ref);
    return refs;
}

std::string shown(const ParameterValue& value, std::uint16_t word) {
    return device::displayValue(*value.ref.entry, value.address.blockEntry, word);
}

// The file's parameters whose values differ from the controller's, with the controller's values.
struct Difference {
    ParameterValue current;
    std::uint16_t wanted;
};

std::vector<Difference> differences(const Backup& backup, ControllerLink& link) {
    const std::vector<ParameterRef> refs = refsOf(backup);
    const std::vector<ParameterValue> current = readValues(link, refs);
    std::vector<Difference> found;
    for (std::size_t i = 0; i < current.size(); ++i)
        if (current[i].word != backup.parameters[i].word)
            found.push_back({current[i], backup.parameters[i].word});
    return found;
}

} // namespace

void runBackup(const Connection& connection, const std::string& file, std::ostream& out) {
    const OutputFile output(file);
    ControllerLink link(connection);
    Backup backup;
    backup.channels = link.channelCount();
    backup.firmware = firmwareText(link.readOne(device::kFirmwareVersion));
    backup.date = isoTimeNow();
    const std::vector<ParameterRef> refs = backupParameters(backup.channels);
    for (const ParameterValue& value : readValues(link, refs))
        backup.parameters.push_back({value.ref, value.word, 0});
    backup.program = readProgram(link);
    output.write(formatBackup(backup), out);
    if (output.toStandardOutput())
        return;
    out << "Saved " << backup.parameters.size() << " parameters of " << backup.channels
        << " channels and the ramp/soak program (firmware " << backup.firmware << ") to " << file << "\n";
}

ExitStatus runDiff(const Connection& connection, const std::string& file, std::ostream& out) {
    const Backup backup = loadBackup(file);
    ControllerLink link(connection);
    requireSameModel(backup, link, file);
    std::size_t count = 0;
    for (const Difference& d : differences(backup, link)) {
        out << d.current.ref.label() << ": " << shown(d.current, d.wanted) << " (file) / "
            << d.current.display() << " (controller)\n";
        ++count;
    }
    if (backup.program)
        for (const std::string& line : programDifferences(*backup.program, readProgram(link))) {
            out << line << "\n";
            ++count;
        }
    if (count == 0) {
        out << "The controller matches " << file << "\n";
        return ExitStatus::Ok;
    }
    return ExitStatus::Different;
}

void runRestore(const Connection& connection, const std::string& file, bool dryRun,
                const std::string& journalFile, std::ostream& out) {
    // A journal is the only way back: one named on the command line never replaces a file, an older
    // journal least of all. Checked before the controller is read; the write below claims the name.
    const auto journalTaken = [&journalFile] {
        return CommandError(ExitStatus::File, journalFile + " already exists; a journal never replaces a "
                                                            "file: name a new one, or leave --journal out");
    };
    std::error_code ignored;
    if (!journalFile.empty() &&
        std::filesystem::symlink_status(journalFile, ignored).type() != std::filesystem::file_type::not_found)
        throw journalTaken();
    const Backup backup = loadBackup(file);
    ControllerLink link(connection);
    requireSameModel(backup, link, file);
    std::vector<Difference> changes = differences(backup, link);
    // Input type before ranges, ranges before set values and alarms.
    std::stable_sort(changes.begin(), changes.end(), [](const Difference& a, const Difference& b) {
        return a.current.ref.entry->stage < b.current.ref.entry->stage;
    });
    std::optional<model::ProgramData> currentProgram;
    std::vector<int> programPositions;
    if (backup.program) {
        currentProgram = readProgram(link);
        programPositions = programPositionsToWrite(*backup.program, &*currentProgram);
    }
    if (changes.empty() && programPositions.empty()) {
        out << "Nothing to restore: the controller matches " << file << "\n";
        return;
    }
    if (dryRun) {
        for (const Difference& d : changes)
            out << d.current.ref.label() << ": " << d.current.display() << " -> "
                << shown(d.current, d.wanted) << " (dry run, not written)\n";
        if (!programPositions.empty())
            out << "program: " << programPositions.size() << " word(s) differ (dry run, not written)\n";
        return;
    }

    std::vector<ParameterValue> replaced;
    for (const Difference& d : changes)
        replaced.push_back(d.current);
    const Backup journal =
        backup::journalOf(backup.channels, link.readOne(device::kFirmwareVersion), replaced,
                          programPositions.empty() ? std::nullopt : currentProgram);
    std::string journalPath = journalFile;
    if (journalPath.empty())
        journalPath = backup::writeNewJournal(journal, {}, "qlx8ctl-journal").string();
    else if (!backup::writeNewTextFile(journalPath, formatBackup(journal)))
        throw journalTaken();
    out << "Journal of the old values: " << journalPath << " (qlx8ctl restore " << journalPath
        << " undoes this)\n";

    std::vector<Assignment> assignments;
    for (const Difference& d : changes)
        assignments.push_back({d.current.ref, d.current.address, d.wanted});
    try {
        writeAssignments(link, assignments, [&](const WriteReport& report) {
            out << report.label << ": " << report.before << " -> " << report.after << "\n" << std::flush;
        });
    } catch (const CommandError& error) {
        throw CommandError(error.status(), std::string(error.what()) +
                                               (programPositions.empty() ? "" : "\n  program: not written") +
                                               "\n  journal: " + journalPath);
    }
    if (programPositions.empty())
        return;
    int written = 0;
    try {
        writeProgramWords(link, *backup.program, programPositions, [&](int done, int) { written = done; });
        if (!programDifferences(*backup.program, readProgram(link)).empty())
            throw CommandError(ExitStatus::Refused, "the program read back differs from the file");
    } catch (const CommandError& error) {
        throw CommandError(error.status(), "program: " + std::string(error.what()) +
                                               "\n  written: all parameters, " + std::to_string(written) +
                                               " of " + std::to_string(programPositions.size()) +
                                               " program words\n  journal: " + journalPath);
    }
    out << "program: " << programPositions.size() << " word(s) written and read back\n";
}

} // namespace qlx8::cli
