/*
 * Backs up, compares and restores a controller's settings and its ramp/soak program. A backup
 * reads every parameter and the program into a Backup. For one station it goes to a file or
 * standard output; for several, StationSweep writes one file per station into a folder. A diff
 * compares each station with one file, or with that station's own file from a folder through
 * DiffSource. A restore plans the differing parameters, sorted by stage, and the differing program
 * words. It then writes a journal of the values it replaces, then the parameters, and the program
 * last.
 */
#include "backup/backup_file.h"
#include "backup/journal.h"
#include "backup/station_backup_name.h"
#include "cli/commands.h"
#include "cli/controller_link.h"
#include "cli/output_file.h"
#include "cli/parameter_values.h"
#include "cli/parameter_writer.h"
#include "cli/program_transfer.h"
#include "cli/station_sweep.h"
#include "device/bus_stations.h"
#include "device/register_map.h"
#include "files/error_text.h"
#include "files/file_kind.h"
#include "files/shown_text.h"
#include "line/settings_file.h"
#include "line/station_list.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <sys/stat.h>

namespace qlx8::cli {

namespace fs = std::filesystem;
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
    // Only the channel count is compared; the firmware recorded in the backup is not checked here.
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
    // The controller's value together with its ref and address; it is both what is shown as the
    // old value and where the new word is written.
    ParameterValue current;
    // The raw word the file holds for this parameter.
    std::uint16_t wanted;
};

// Indexes `current` and `backup.parameters` by the same i, so this relies on readValues giving one
// value per ref in the order of the refs. For example, a file word of 1200 against a controller
// word of 1150 gives one Difference with current word 1150 and wanted 1200; equal words give none.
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
    // Returned rather than thrown, so that both requireFreeJournalName and keepJournal throw the
    // same message.
    return CommandError(ExitStatus::File, journalFile + " already exists; a journal never replaces a "
                                                        "file: name a new one, or leave --journal out");
}

// Checked before the controller is read; writing the journal claims the name.
void requireFreeJournalName(const std::string& journalFile) {
    // The error code is deliberately dropped. Any failure makes the type something other than
    // not_found, so the name is refused then too.
    std::error_code ignored;
    // An empty name means no journal was named, and keepJournal picks one itself. symlink_status
    // does not follow links, so even a dangling link at the name counts as taken.
    if (!journalFile.empty() &&
        std::filesystem::symlink_status(journalFile, ignored).type() != std::filesystem::file_type::not_found)
        throw journalTaken(journalFile);
}

// What a restore writes: the parameters that differ in the order the controller takes them, and
// the program words that differ with the program they replace.
struct RestorePlan {
    // The parameters to write, in stage order.
    std::vector<Difference> changes;
    // Set only when the backup holds a program; it is what the journal saves when program words
    // change.
    std::optional<model::ProgramData> currentProgram;
    // The word positions writeProgramWords sends; empty when the program already matches or the
    // backup has none.
    std::vector<int> programPositions;

    // True when neither parameters nor program words differ, so a restore writes nothing, not even
    // a journal.
    bool empty() const { return changes.empty() && programPositions.empty(); }
};

RestorePlan planRestore(const Backup& backup, ControllerLink& link) {
    RestorePlan plan;
    plan.changes = differences(backup, link);
    // Input type before ranges, ranges before set values and alarms.
    std::stable_sort(plan.changes.begin(), plan.changes.end(), [](const Difference& a, const Difference& b) {
        // stable_sort keeps the file's order among parameters of the same stage.
        return a.current.ref.entry->stage < b.current.ref.entry->stage;
    });
    // A backup without a program leaves the controller's program untouched and unread.
    if (backup.program) {
        plan.currentProgram = readProgram(link);
        // The current program is passed so that only positions whose words differ are listed.
        plan.programPositions = programPositionsToWrite(*backup.program, &*plan.currentProgram);
    }
    return plan;
}

// Shows each change as the controller's value followed by the file's; the program is given only as
// a count of differing words.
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
    // The journal is itself a backup holding only the replaced values. It carries the current
    // program only when some program word will change, so restoring the journal puts back exactly
    // what this restore overwrote.
    Backup journal = backup::journalOf(backup.channels, link.readOne(device::kFirmwareVersion), replaced,
                                       plan.programPositions.empty() ? std::nullopt : plan.currentProgram);
    // Recording the station means a later restore of the journal onto another station is refused
    // unless --other-station is given.
    journal.station = link.station();
    std::string journalPath = journalFile;
    // With no name given, writeNewJournal chooses the file. A named file must still be new here:
    // any failure of writeNewTextFile is reported as the name being taken, even though
    // requireFreeJournalName passed earlier.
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
        // Each write is reported as it completes and flushed, so the values already written are on
        // screen before a later failure.
        writeAssignments(link, assignments, [&](const WriteReport& report) {
            out << report.label << ": " << report.before << " -> " << report.after << "\n" << std::flush;
        });
    } catch (const CommandError& error) {
        // Keeps the failure's status but adds that the program was not written, when there was one
        // to write, and where the journal is.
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
        // The callback keeps the count of words done, so a failure can say how far the program
        // got.
        writeProgramWords(link, program, plan.programPositions, [&](int done, int) { written = done; });
        // Reads the whole program back and compares it with the file's, not just the written
        // positions.
        if (!programDifferences(program, readProgram(link)).empty())
            throw CommandError(ExitStatus::Refused, "the program read back differs from the file");
    } catch (const CommandError& error) {
        // Reaching here means every parameter was already written, so the message says so
        // alongside the program word count.
        throw CommandError(error.status(), "program: " + std::string(error.what()) +
                                               "\n  written: all parameters, " + std::to_string(written) +
                                               " of " + std::to_string(plan.programPositions.size()) +
                                               " program words\n  journal: " + journalPath);
    }
    out << "program: " << plan.programPositions.size() << " word(s) written and read back\n";
}

// Every setting and the program of the station the link points at.
Backup readBackup(ControllerLink& link) {
    Backup backup;
    backup.channels = link.channelCount();
    backup.station = link.station();
    // The firmware word is read once and stored as text in the backup.
    backup.firmware = firmwareText(link.readOne(device::kFirmwareVersion));
    backup.date = isoTimeNow();
    const std::vector<ParameterRef> refs = backupParameters(backup.channels);
    for (const ParameterValue& value : readValues(link, refs))
        backup.parameters.push_back({value.ref, value.word, 0});
    // The program is always read, so a backup made here always holds one.
    backup.program = readProgram(link);
    return backup;
}

std::string savedText(const Backup& backup) {
    return "Saved " + std::to_string(backup.parameters.size()) + " parameters of " +
           std::to_string(backup.channels) + " channels and the ramp/soak program (firmware " +
           backup.firmware + ")";
}

// The folder a backup of several stations goes to, made when missing; anything else at its name
// is refused before the controller is asked for anything.
void prepareFolder(const std::string& folder) {
    // "-" stands for standard output elsewhere, which cannot hold one file per station.
    if (folder == "-")
        throw CommandError(ExitStatus::Usage, "a backup of several stations goes to a folder, one file a "
                                              "station, not to standard output");
    struct stat info {};
    // stat follows links, so a link to a folder is accepted as the folder.
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return;
        throw CommandError(ExitStatus::File,
                           files::shownText("cannot write into " + folder + ": it is not a folder but " +
                                            (S_ISREG(info.st_mode) ? std::string("a file")
                                                                   : files::specialFileKind(info.st_mode))));
    }
    // errno is the one left by the failed stat; only a name that does not exist goes on to be
    // created.
    if (errno != ENOENT)
        throw CommandError(ExitStatus::File,
                           files::shownText("cannot write into " + folder + ": " + files::errorText(errno)));
    std::error_code ec;
    // create_directories returns false without an error when the folder already exists, so only a
    // set error code is a failure.
    if (!fs::create_directories(folder, ec) && ec)
        throw CommandError(ExitStatus::File,
                           files::shownText("cannot create the folder " + folder + ": " + ec.message()));
}

// "station 5: " before what is said of one station of several.
std::string stationPrefix(const Connection& connection, int station) {
    // Empty for a single station, so one-station output reads the same as before lists existed.
    return connection.stations.size() > 1 ? "station " + std::to_string(station) + ": " : std::string();
}

// What stations of the list failed, after the others were done.
void reportMissed(const StationSweep& sweep, const std::string& what, std::ostream& out) {
    // Printed to `out` after the summary; each failure itself was already reported to standard
    // error by the sweep.
    if (!sweep.failed().empty())
        out << what << " " << line::stationListText(sweep.failed()) << " (see above)\n";
}

// The backup each station is compared with: the file given, or from a folder the one named for
// the station (station-005.json, station-005-NAME.json), which must record that station or none.
class DiffSource {
public:
    explicit DiffSource(const std::string& target) : target_(target) {
        std::error_code ec;
        // An error from is_directory counts as not a folder, so loadBackup then reports the
        // problem with the file.
        folder_ = fs::is_directory(target, ec);
        if (!folder_)
            single_ = loadBackup(target);
    }

    // The backup for `station` and the file it came from.
    std::pair<Backup, std::string> backupOf(int station) const {
        // The same backup serves every station.
        if (!folder_)
            return {*single_, target_};
        std::vector<fs::path> found;
        std::error_code ec;
        // If the folder cannot be listed, ec is set, nothing is found, and the station gets the
        // "no backup" message.
        for (const fs::directory_entry& entry : fs::directory_iterator(target_, ec))
            if (backup::isStationBackupName(entry.path().filename().string(), station))
                found.push_back(entry.path());
        // Exactly one match is required. For station 5, a folder holding both station-005.json and
        // station-005-NAME.json is refused rather than one of them being picked.
        if (found.size() != 1)
            throw CommandError(ExitStatus::File,
                               files::shownText((found.empty() ? "no backup" : "more than one backup") +
                                                std::string(" of station ") + std::to_string(station) +
                                                " in " + target_ + " (" +
                                                backup::stationBackupName(station, "") + ", " +
                                                backup::stationBackupName(station, "NAME") + ")"));
        const std::string file = found.front().string();
        Backup backup = loadBackup(file);
        // A file that records no station is accepted for any station.
        if (backup.station && *backup.station != station)
            throw CommandError(ExitStatus::File, files::shownText(file + " holds the settings of station " +
                                                                  std::to_string(*backup.station)));
        return {std::move(backup), file};
    }

private:
    std::string target_;
    bool folder_ = false;
    std::optional<Backup> single_;
};

} // namespace

ExitStatus runBackup(const Connection& connection, const std::string& target, std::ostream& out) {
    if (connection.stations.size() == 1) {
        const OutputFile output(target);
        ControllerLink link(connection);
        const Backup backup = readBackup(link);
        output.write(formatBackup(backup), out);
        // When the backup goes to standard output, no summary is added, so standard output holds
        // only the backup text.
        if (!output.toStandardOutput())
            out << savedText(backup) << " to " << target << "\n";
        return ExitStatus::Ok;
    }
    // The folder is checked and made before the link is opened or any station is read.
    prepareFolder(target);
    // Names the user gave the stations of this port in the window's bus overview.
    const std::vector<device::KnownStation> known =
        device::BusStations::load(line::settingsFolder()).stationsOf(connection.port.key());
    ControllerLink link(connection);
    StationSweep sweep(link, connection.stations, std::cerr);
    std::size_t saved = 0;
    for (const int station : connection.stations)
        sweep.run(station, [&] {
            const Backup backup = readBackup(link);
            const fs::path file =
                fs::path(target) / backup::stationBackupName(station, device::nameOf(known, station));
            // Written atomically, so a failure partway leaves no half-written backup under the
            // station's name.
            writeTextFileAtomically(file, formatBackup(backup));
            out << "station " << station << ": " << savedText(backup) << " to " << file.string() << "\n"
                << std::flush;
            ++saved;
        });
    out << "Saved " << saved << " of " << connection.stations.size() << " stations to " << target << "\n";
    reportMissed(sweep, "No backup of station(s)", out);
    // The status comes from the sweep, so one missed station makes the whole command fail even
    // when others were saved.
    return sweep.status();
}

ExitStatus runDiff(const Connection& connection, const std::string& target, std::ostream& out) {
    // The source is built before the link, so a single file that cannot be read stops the command
    // before the port is opened.
    const DiffSource source(target);
    ControllerLink link(connection);
    StationSweep sweep(link, connection.stations, std::cerr);
    bool different = false;
    for (const int station : connection.stations)
        sweep.run(station, [&] {
            // A missing or wrong file for one station fails only that station inside the sweep.
            const auto [backup, file] = source.backupOf(station);
            requireSameModel(backup, link, file);
            std::vector<std::string> found;
            for (const Difference& d : differences(backup, link))
                found.push_back(d.current.ref.label() + ": " + shown(d.current, d.wanted) + " (file) / " +
                                d.current.display() + " (controller)");
            // The program is compared only when the file holds one.
            if (backup.program)
                for (const std::string& line : programDifferences(*backup.program, readProgram(link)))
                    found.push_back(line);
            const std::string prefix = stationPrefix(connection, station);
            for (const std::string& line : found)
                out << prefix << line << "\n";
            if (found.empty())
                out << (prefix.empty() ? "The controller" : "Station " + std::to_string(station))
                    << " matches " << file << "\n";
            out << std::flush;
            // Any station with a difference makes the result Different.
            different = different || !found.empty();
        });
    // A station that failed outranks a difference: its status is returned even when other stations
    // differed.
    if (sweep.status() != ExitStatus::Ok)
        return sweep.status();
    return different ? ExitStatus::Different : ExitStatus::Ok;
}

void runRestore(const Connection& connection, const std::string& file, const RestoreRequest& request,
                std::ostream& out) {
    // Restore refuses a list of stations.
    const int station = onlyStation(connection, "restore");
    // The journal name is checked before the file is read or the controller is asked, so a taken
    // name costs nothing.
    requireFreeJournalName(request.journal);
    const Backup backup = loadBackup(file);
    // A file that records no station is restored onto any station without --other-station.
    if (backup.station && *backup.station != station && !request.otherStation)
        throw CommandError(ExitStatus::Usage,
                           files::shownText(file + " holds the settings of station " +
                                            std::to_string(*backup.station) +
                                            ", and --address names station " + std::to_string(station) +
                                            "; nothing is written (--other-station "
                                            "restores it onto station " +
                                            std::to_string(station) + ")"));
    ControllerLink link(connection);
    requireSameModel(backup, link, file);
    const RestorePlan plan = planRestore(backup, link);
    // Nothing is journalled or written when the controller already matches.
    if (plan.empty()) {
        out << "Nothing to restore: the controller matches " << file << "\n";
        return;
    }
    // A dry run reads the controller but writes neither a journal nor a value.
    if (request.dryRun) {
        showDryRun(plan, out);
        return;
    }
    // The journal is written before the first value, so every write has its way back on disk.
    const std::string journalPath = keepJournal(backup, link, plan, request.journal, out);
    writeParameters(link, plan, journalPath, out);
    // The program goes last, after every parameter was written; writeProgram's message relies on
    // that.
    if (!plan.programPositions.empty())
        writeProgram(link, *backup.program, plan, journalPath, out);
}

} // namespace qlx8::cli
