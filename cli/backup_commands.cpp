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

// A journal is the only way back: one named on the command line never replaces a file, an older
// journal least of all.
CommandError journalTaken(const std::string& journalFile) {
    return CommandError(ExitStatus::File, journalFile + " already exists; a journal never replaces a "
                                                        "file: name a new one, or leave --journal out");
}

// Checked before the controller is read; writing the journal claims the name.
void requireFreeJournalName(const std::string& journalFile) {
    std::error_code ignored;
    if (!journalFile.empty() &&
        std::filesystem::symlink_status(journalFile, ignored).type() != std::filesystem::file_type::not_found)
        throw journalTaken(journalFile);
}

// What a restore writes: the parameters that differ in the order the controller takes them, and
// the program words that differ with the program they replace.
struct RestorePlan {
    std::vector<Difference> changes;
    std::optional<model::ProgramData> currentProgram;
    std::vector<int> programPositions;

    bool empty() const { return changes.empty() && programPositions.empty(); }
};

RestorePlan planRestore(const Backup& backup, ControllerLink& link) {
    RestorePlan plan;
    plan.changes = differences(backup, link);
    // Input type before ranges, ranges before set values and alarms.
    std::stable_sort(plan.changes.begin(), plan.changes.end(), [](const Difference& a, const Difference& b) {
        return a.current.ref.entry->stage < b.current.ref.entry->stage;
    });
    if (backup.program) {
        plan.currentProgram = readProgram(link);
        plan.programPositions = programPositionsToWrite(*backup.program, &*plan.currentProgram);
    }
    return plan;
}

void showDryRun(const RestorePlan& plan, std::ostream& out) {
    for (const Difference& d : plan.changes)
        out << d.current.ref.label() << ": " << d.current.display() << " -> " << shown(d.current, d.wanted)
            << " (dry run, not written)\n";
    if (!plan.programPositions.empty())
        out << "program: " << plan.programPositions.size() << " word(s) differ (dry run, not written)\n";
}

// Saves the values the plan replaces before anything is written; returns where.
std::string keepJournal(const Backup& backup, ControllerLink& link, const RestorePlan& plan,
                        const std::string& journalFile, std::ostream& out) {
    std::vector<ParameterValue> replaced;
    for (const Difference& d : plan.changes)
        replaced.push_back(d.current);
    const Backup journal =
        backup::journalOf(backup.channels, link.readOne(device::kFirmwareVersion), replaced,
                          plan.programPositions.empty() ? std::nullopt : plan.currentProgram);
    std::string journalPath = journalFile;
    if (journalPath.empty())
        journalPath = backup::writeNewJournal(journal, {}, "qlx8ctl-journal").string();
    else if (!backup::writeNewTextFile(journalPath, formatBackup(journal)))
        throw journalTaken(journalFile);
    out << "Journal of the old values: " << journalPath << " (qlx8ctl restore " << journalPath
        << " undoes this)\n";
    return journalPath;
}

void writeParameters(ControllerLink& link, const RestorePlan& plan, const std::string& journalPath,
                     std::ostream& out) {
    std::vector<Assignment> assignments;
    for (const Difference& d : plan.changes)
        assignments.push_back({d.current.ref, d.current.address, d.wanted});
    try {
        writeAssignments(link, assignments, [&](const WriteReport& report) {
            out << report.label << ": " << report.before << " -> " << report.after << "\n" << std::flush;
        });
    } catch (const CommandError& error) {
        throw CommandError(error.status(),
                           std::string(error.what()) +
                               (plan.programPositions.empty() ? "" : "\n  program: not written") +
                               "\n  journal: " + journalPath);
    }
}

// Runs after every parameter was written; a failure says how many program words were.
void writeProgram(ControllerLink& link, const model::ProgramData& program, const RestorePlan& plan,
                  const std::string& journalPath, std::ostream& out) {
    int written = 0;
    try {
        writeProgramWords(link, program, plan.programPositions, [&](int done, int) { written = done; });
        if (!programDifferences(program, readProgram(link)).empty())
            throw CommandError(ExitStatus::Refused, "the program read back differs from the file");
    } catch (const CommandError& error) {
        throw CommandError(error.status(), "program: " + std::string(error.what()) +
                                               "\n  written: all parameters, " + std::to_string(written) +
                                               " of " + std::to_string(plan.programPositions.size()) +
                                               " program words\n  journal: " + journalPath);
    }
    out << "program: " << plan.programPositions.size() << " word(s) written and read back\n";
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
    requireFreeJournalName(journalFile);
    const Backup backup = loadBackup(file);
    ControllerLink link(connection);
    requireSameModel(backup, link, file);
    const RestorePlan plan = planRestore(backup, link);
    if (plan.empty()) {
        out << "Nothing to restore: the controller matches " << file << "\n";
        return;
    }
    if (dryRun) {
        showDryRun(plan, out);
        return;
    }
    const std::string journalPath = keepJournal(backup, link, plan, journalFile, out);
    writeParameters(link, plan, journalPath, out);
    if (!plan.programPositions.empty())
        writeProgram(link, *backup.program, plan, journalPath, out);
}

} // namespace qlx8::cli
