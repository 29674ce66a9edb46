/*
 * Saves, compares and restores a controller's settings against a settings file, one operation at a
 * time, through jobs queued on the running link. Each call sets up an Operation, reads the channel
 * count and firmware, then the parameter blocks and possibly the ramp/soak program, passing
 * control between steps through continuations that runFrom calls as jobs answer. Restore shows the
 * differing values, asks for confirmation, keeps the values to be replaced in a journal, writes in
 * stage order, reads back and reports each value's outcome. Every path ends in finish, which drops
 * the Operation and hands the report to the finished hook.
 */
#include "app/settings_backup.h"

#include "backup/file_error.h"
#include "backup/journal.h"
#include "backup/program_compare.h"
#include "device/register_map.h"
#include "files/atomic_write.h"
#include "files/shown_text.h"
#include "modbus/link_operations.h"
#include "modbus/modbus_codes.h"
#include "modbus/request_builder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace qlx8::app {

using backup::ParameterRef;
using backup::ParameterValue;
using modbus::JobFailure;
using modbus::JobResult;
using modbus::LinkJob;
using model::ProgramData;

namespace {

// Shows the file's word the way this parameter's entry and block position display it, so file and
// controller values read alike.
std::string displayOf(const ParameterValue& value, std::uint16_t word) {
    return device::displayValue(*value.ref.entry, value.address.blockEntry, word);
}

// Used for a parameter whose file word differs: the file's value shown from its word, the
// controller's value as read.
BackupRow rowOf(const ParameterValue& current, std::uint16_t fileWord) {
    BackupRow row;
    row.name = current.ref.entry->name;
    row.channel = current.ref.channel;
    row.fileValue = displayOf(current, fileWord);
    row.controllerValue = current.display();
    return row;
}

// A program difference arrives as text already and has no channel.
BackupRow rowOf(const backup::ProgramDifference& difference) {
    BackupRow row;
    row.name = "program " + difference.what;
    row.fileValue = difference.fileValue;
    row.controllerValue = difference.controllerValue;
    return row;
}

// What a read-back found: the controller's value as shown, and whether it is the file's.
struct ReadBack {
    std::string shown;
    bool matches = false;
};

// A restore's row for one value: the question's row with what became of its write and what the
// read-back found (nothing when the value was not read back).
BackupRow resultRow(BackupRow row, WriteOutcome written, const std::string& why,
                    const std::optional<ReadBack>& after, const std::string& readBackFailure) {
    // The question's controller value becomes the value before; controllerValue then holds the
    // read-back, or "unknown" without one.
    row.before = row.controllerValue;
    row.written = written;
    row.readBack = after.has_value();
    row.controllerValue = after ? after->shown : "unknown";
    // Example: a confirmed write of 30 read back as 25 gives "did not match: the controller holds
    // 25". Only a row whose result is exactly "matched" counts as restored in restoreReport.
    const std::string found = !after           ? ""
                              : after->matches ? "matched"
                                               : "the controller holds " + after->shown;
    switch (written) {
    case WriteOutcome::NotWritten:
        row.result = "not written: " + why + (after ? "; " + found : "");
        break;
    case WriteOutcome::Unconfirmed:
        row.result = "write not confirmed (" + why +
                     "): " + (after ? "read back, " + found : "unknown whether it landed");
        break;
    case WriteOutcome::Confirmed:
        row.result = !after           ? "written; not read back: " + readBackFailure
                     : after->matches ? "matched"
                                      : "did not match: " + found;
        break;
    }
    return row;
}

// "N thing(s)" parts of a summary, the empty ones left out.
void addCount(std::string& text, int count, const std::string& what) {
    // Example: counts 3, 0 and 1 for a, b and c give "3 a, 1 c".
    if (count == 0)
        return;
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
}

} // namespace

std::string jobFailureText(const JobResult& result) {
    // A result without a failure reads "answered"; each failure kind maps to the sentence that
    // reports embed, a refusal with its exception code and meaning.
    if (!result.failure)
        return "answered";
    switch (*result.failure) {
    case JobFailure::NoAnswer:
        return "no answer from the controller";
    case JobFailure::Refused:
        return "refused by the controller (exception " + std::to_string(result.exceptionCode) + ": " +
               std::string(modbus::exceptionMeaning(result.exceptionCode)) + ")";
    case JobFailure::LinkClosed:
        return "the link closed";
    case JobFailure::ControllerSwitched:
        return "another controller was chosen";
    }
    // Reached only for a failure value outside the listed kinds.
    return "failed";
}

// What an operation has gathered so far.
struct SettingsBackup::Operation {
    std::string what; // "Save", "Compare", "Restore"
    std::string fileName;
    backup::Backup file;
    int channels = 0;
    std::uint16_t firmware = 0;
    // Saved into a new file, and compared with a restore file's station before the question is
    // asked.
    std::uint8_t station = 1; // the controller it began with; a switch to another ends it

    // readValues fills these: blocks groups the refs into register reads, blockWords holds each
    // block's answer at the same index, and values is derived from all three once every block has
    // answered.
    std::vector<ParameterRef> refs;
    std::vector<backup::ParameterBlock> blocks;
    std::vector<std::vector<std::uint16_t>> blockWords;
    // Empty unless the program was asked for; then filled block by block as the program reads
    // answer.
    std::optional<ProgramData> program;
    std::vector<ParameterValue> values;

    // The jobs under way, sent one after the other.
    std::vector<LinkJob> jobs;
    // then runs once the last job has answered; failed gets the failing job's index and result,
    // and decides how the operation ends or goes on.
    Continue then;
    Failed failed;

    // Restore: the values to write (parameters in stage order, then program values in upload
    // order) and what became of each.
    struct Change {
        BackupRow row; // as the question shows it: the file's value and the controller's before
        std::uint16_t address = 0;
        std::uint16_t wanted = 0;
        // Set for a parameter change; a program change leaves it empty and finds its read-back by
        // programValue instead.
        std::optional<ParameterValue> parameter; // empty: the program value `programValue`
        std::string programValue;                // "pattern 2 step 3 set-value"
        WriteOutcome written = WriteOutcome::NotWritten;
        std::string why; // why it was not written or not confirmed
        std::string label() const { return parameter ? parameter->ref.label() : row.name; }
    };
    std::vector<Change> changes;
    std::string stopped;   // why writing stopped before the last value
    bool readBack = false; // `values` and `program` hold what was read after the writes
    std::string readBackFailure;
    // Empty until writeJournal succeeds; the restore's report carries it.
    std::filesystem::path journal;
};

// alive_ is shared with every callback given to the link or to the confirm hook, so one that fires
// after destruction sees false and does nothing.
SettingsBackup::SettingsBackup(modbus::LinkState& link, const modbus::LinkSettings& settings,
                               BackupHooks hooks)
    : link_(link), settings_(settings), hooks_(std::move(hooks)), alive_(std::make_shared<bool>(true)) {}

SettingsBackup::~SettingsBackup() {
    *alive_ = false;
}

// The station taken here is the one a saved file records and a restore file is checked against.
bool SettingsBackup::start(const std::string& what) {
    if (!canStart(what))
        return false;
    operation_ = std::make_unique<Operation>();
    operation_->what = what;
    operation_->station = settings_.stationAddress;
    return true;
}

bool SettingsBackup::canStart(const std::string& what) {
    // A second request is reported through the hook directly rather than through finish, so the
    // operation under way keeps its Operation.
    if (operation_) {
        // Reported without ending the operation under way.
        if (hooks_.finished)
            hooks_.finished(
                {false, what + ": another settings file operation is under way; wait until it ends", {}, {}});
        return false;
    }
    // finish resets operation_, still empty here, and reports.
    if (!link_.connected) {
        finish({false, what + ": not connected. Connect to the controller first.", {}, {}});
        return false;
    }
    return true;
}

// Precondition: start succeeded. A file that cannot be read or parsed ends the operation with the
// reader's message, before anything is read from the controller.
bool SettingsBackup::loadFile(const std::filesystem::path& file) {
    try {
        operation_->file = backup::parseBackup(backup::readTextFile(file), file.string());
    } catch (const backup::FileError& error) {
        fail(operation_->what + ": " + error.what());
        return false;
    }
    operation_->fileName = file.string();
    return true;
}

void SettingsBackup::fail(const std::string& message) {
    finish({false, message, {}, {}});
}

void SettingsBackup::finish(const BackupReport& report) {
    // operation_ is dropped before the hook runs, so the hook may start another operation at once.
    operation_.reset();
    if (hooks_.finished)
        hooks_.finished(report);
}

void SettingsBackup::runJobs(std::vector<LinkJob> jobs, Continue then, Failed failed) {
    operation_->jobs = std::move(jobs);
    operation_->then = std::move(then);
    operation_->failed = std::move(failed);
    runFrom(0);
}

// Sends the jobs one after another: each answer stores its words and calls runFrom with the next
// index, so only one of the operation's jobs is queued at a time. Progress comes first, so an
// index equal to the count reports completion.
void SettingsBackup::runFrom(std::size_t index) {
    Operation& op = *operation_;
    if (hooks_.progress)
        hooks_.progress(static_cast<int>(index), static_cast<int>(op.jobs.size()));
    if (index == op.jobs.size()) {
        // then is moved out before it runs, as it may start a new job list that replaces op.then.
        const Continue then = std::move(op.then);
        then();
        return;
    }
    // A link already closed fails the next job as LinkClosed without queuing it.
    if (!link_.connected) {
        JobResult closed;
        closed.failure = JobFailure::LinkClosed;
        // Copied before the call, as the handler may replace op.failed or end the operation.
        const auto failed = op.failed;
        failed(index, closed);
        return;
    }
    auto done = [this, alive = alive_, index, store = op.jobs[index].done](const JobResult& result) {
        // An answer that arrives after destruction or after the operation ended is ignored.
        if (!*alive || !operation_)
            return;
        if (result.failure) {
            const auto failed = operation_->failed;
            failed(index, result);
            return;
        }
        if (store)
            store(result);
        runFrom(index + 1);
    };
    modbus::addJob(link_, {op.jobs[index].request, std::move(done)});
}

// For Save the message adds that nothing was saved; for the others, that nothing was written.
void SettingsBackup::readFailed(const JobResult& result) {
    fail(operation_->what + ": reading the controller failed: " + jobFailureText(result) +
         (operation_->what == "Save" ? ". The settings were not saved." : ". Nothing was written."));
}

void SettingsBackup::readModel(Continue then) {
    std::vector<LinkJob> jobs;
    jobs.push_back(
        modbus::readJob(device::kPresentValueBase, device::kMaxChannels, [this](const JobResult& r) {
            // The channel count is derived from the present-value block read at its full
            // kMaxChannels size.
            operation_->channels = device::channelCountFromPresentValues(r.words);
        }));
    jobs.push_back(modbus::readJob(device::kFirmwareVersion, 1, [this](const JobResult& r) {
        // An empty answer leaves firmware 0.
        operation_->firmware = r.words.empty() ? 0 : r.words.front();
    }));
    runJobs(std::move(jobs), std::move(then), [this](std::size_t, const JobResult& r) { readFailed(r); });
}

void SettingsBackup::readValues(std::vector<ParameterRef> refs, bool program, Continue then, Failed failed) {
    Operation& op = *operation_;
    op.refs = std::move(refs);
    // The blocks depend on the channel count, so readModel must have run first.
    op.blocks = backup::blocksOf(op.refs, op.channels);
    op.blockWords.assign(op.blocks.size(), {});
    op.program.reset();
    std::vector<LinkJob> jobs;
    for (std::size_t i = 0; i < op.blocks.size(); ++i)
        jobs.push_back(
            modbus::readJob(op.blocks[i].address, op.blocks[i].count,
                            [this, i](const JobResult& r) { operation_->blockWords[i] = r.words; }));
    if (program) {
        op.program.emplace();
        // The program is split into reads of at most kMaxRegisterValues registers each.
        for (const backup::ProgramBlock& block : backup::programBlocks(modbus::kMaxRegisterValues))
            jobs.push_back(modbus::readJob(block.address, block.count, [this, block](const JobResult& r) {
                backup::storeProgramWords(*operation_->program, block, r.words);
            }));
    }
    runJobs(
        std::move(jobs),
        [this, then = std::move(then)] {
            Operation& o = *operation_;
            try {
                // A block answer too short for its refs throws here and ends the operation, so
                // values is never partly filled.
                o.values = backup::valuesOf(o.refs, o.channels, o.blocks, o.blockWords);
            } catch (const std::invalid_argument& error) {
                fail(o.what + ": the controller's answer was short: " + error.what());
                return;
            }
            then();
        },
        failed ? std::move(failed) : [this](std::size_t, const JobResult& r) { readFailed(r); });
}

void SettingsBackup::readForFile(Continue then) {
    readModel([this, then = std::move(then)] {
        Operation& op = *operation_;
        // A file of another channel count is refused before any parameter is read.
        if (op.file.channels != op.channels) {
            fail(op.what + ": " + op.fileName + " is of a " + std::to_string(op.file.channels) +
                 "-channel controller; this one has " + std::to_string(op.channels) + " channels. " +
                 (op.what == "Restore" ? "Nothing was written." : "Nothing was compared."));
            return;
        }
        std::vector<ParameterRef> refs;
        for (const backup::BackupEntry& entry : op.file.parameters)
            refs.push_back(entry.ref);
        // Only the file's parameters are read, in the file's order, so values[i] lines up with
        // file.parameters[i] in differences and restorePlan. The program is read only when the
        // file holds one.
        readValues(std::move(refs), op.file.program.has_value(), then);
    });
}

void SettingsBackup::save(const std::filesystem::path& file) {
    if (!start("Save"))
        return;
    // A device or a pipe at the name is refused before the controller is read, not after.
    if (const files::WriteFailure refused = files::refusedTarget(file)) {
        fail(files::shownText("Save: cannot write " + file.string() + ": " + *refused) +
             ". The settings were not saved.");
        return;
    }
    readModel([this, file] {
        // Save reads every backup parameter for the controller's channel count, together with the
        // program.
        readValues(backup::backupParameters(operation_->channels), true, [this, file] { saveFile(file); });
    });
}

void SettingsBackup::saveFile(const std::filesystem::path& file) {
    Operation& op = *operation_;
    backup::Backup saved;
    saved.channels = op.channels;
    saved.station = op.station;
    saved.firmware = backup::firmwareText(op.firmware);
    saved.date = backup::isoTimeNow();
    for (const ParameterValue& value : op.values)
        saved.parameters.push_back({value.ref, value.word, 0});
    saved.program = op.program;
    try {
        backup::writeTextFileAtomically(file, backup::formatBackup(saved));
    } catch (const backup::FileError& error) {
        // A FileError from formatting or writing ends Save with its message.
        fail(std::string("Save: ") + error.what() + ". The settings were not saved.");
        return;
    }
    finish({true,
            "Saved " + std::to_string(saved.parameters.size()) + " parameters of " +
                std::to_string(saved.channels) + " channels and the ramp/soak program (firmware " +
                saved.firmware + ") to " + file.string(),
            {},
            {}});
}

BackupReport SettingsBackup::differences() const {
    const Operation& op = *operation_;
    BackupReport report{true, {}, {}, {}};
    // Relies on values and file.parameters having the same order and length, as readForFile reads
    // exactly the file's refs.
    for (std::size_t i = 0; i < op.values.size(); ++i)
        if (op.values[i].word != op.file.parameters[i].word)
            report.rows.push_back(rowOf(op.values[i], op.file.parameters[i].word));
    // The program is compared only when the file holds one and it was read.
    if (op.file.program && op.program)
        for (const backup::ProgramDifference& d : backup::programDifferencesOf(*op.file.program, *op.program))
            report.rows.push_back(rowOf(d));
    return report;
}

void SettingsBackup::compare(const std::filesystem::path& file) {
    if (!start("Compare") || !loadFile(file))
        return;
    readForFile([this] { compareDone(); });
}

void SettingsBackup::compareDone() {
    BackupReport report = differences();
    const std::string& file = operation_->fileName;
    report.message = report.rows.empty() ? "No differences: the controller matches " + file
                                         : std::to_string(report.rows.size()) + " difference(s) between " +
                                               file + " and the controller";
    finish(report);
}

void SettingsBackup::restore(const std::filesystem::path& file) {
    if (!start("Restore") || !loadFile(file))
        return;
    readForFile([this] { restorePlan(); });
}

void SettingsBackup::restorePlan() {
    Operation& op = *operation_;
    for (std::size_t i = 0; i < op.values.size(); ++i) {
        const ParameterValue& current = op.values[i];
        Operation::Change change;
        change.wanted = op.file.parameters[i].word;
        // A value already equal to the file's is neither written nor shown in the question.
        if (current.word == change.wanted)
            continue;
        change.row = rowOf(current, change.wanted);
        change.address = current.address.write;
        change.parameter = current;
        op.changes.push_back(std::move(change));
    }
    // Input type before ranges, ranges before set values and alarms.
    std::ranges::stable_sort(op.changes, {}, [](const auto& c) { return c.parameter->ref.entry->stage; });
    // Program values are queued after all parameters, ordered by their position in the program.
    if (op.file.program && op.program) {
        std::vector<backup::ProgramDifference> program =
            backup::programDifferencesOf(*op.file.program, *op.program);
        std::ranges::stable_sort(program, {}, &backup::ProgramDifference::position);
        for (const backup::ProgramDifference& d : program) {
            // The file's program supplies both the register to write and the wanted word.
            const auto word = modbus::programWordAt(d.position, *op.file.program);
            Operation::Change change;
            change.row = rowOf(d);
            change.address = word->registerAddress;
            change.wanted = word->value;
            change.programValue = d.what;
            op.changes.push_back(std::move(change));
        }
    }
    // Nothing differs: the operation ends successfully without asking.
    if (op.changes.empty()) {
        finish({true, "Nothing to restore: the controller matches " + op.fileName, {}, {}});
        return;
    }
    BackupReport preview{true, {}, {}, {}};
    for (const auto& change : op.changes)
        preview.rows.push_back(change.row);
    preview.message = std::to_string(preview.rows.size()) + " value(s) of the controller differ from " +
                      op.fileName + ". Write the file's values to the controller?";
    // A file saved from another station is named at the start of the question, but does not stop
    // the restore.
    if (op.file.station && *op.file.station != op.station)
        preview.message = "The file was saved from station " + std::to_string(*op.file.station) +
                          ", not from station " + std::to_string(op.station) + ". " + preview.message;
    // Without a confirm hook the answer is taken as Cancel.
    if (!hooks_.confirmRestore) {
        finish({false, "Restore: cancelled; nothing was written.", {}, {}});
        return;
    }
    // The answer may come later, after destruction or after the operation ended, so alive and
    // operation_ are checked first.
    hooks_.confirmRestore(preview, [this, alive = alive_](bool write) {
        if (!*alive || !operation_)
            return;
        if (!write) {
            finish({false, "Restore: cancelled; nothing was written.", {}, {}});
            return;
        }
        // The link may have closed while the question was open.
        if (!link_.connected) {
            fail("Restore: the link closed before writing began. Nothing was written.");
            return;
        }
        // The journal is written before any write, so the values about to be replaced are on disk;
        // if that fails, nothing is written.
        if (writeJournal())
            restoreWrite();
    });
}

// The journal holds the controller's current word of each changed parameter, and the whole program
// read earlier when any program value changes, in the restored file's folder.
bool SettingsBackup::writeJournal() {
    Operation& op = *operation_;
    std::vector<ParameterValue> replaced;
    bool programChanges = false;
    for (const Operation::Change& change : op.changes) {
        if (change.parameter)
            replaced.push_back(*change.parameter);
        else
            programChanges = true;
    }
    const backup::Backup journal =
        backup::journalOf(op.channels, op.firmware, replaced, programChanges ? op.program : std::nullopt);
    try {
        op.journal = backup::writeNewJournal(journal, std::filesystem::path(op.fileName).parent_path(),
                                             "qlx8-setup-journal");
    } catch (const backup::FileError& error) {
        fail(std::string("Restore: the values to be replaced could not be kept: ") + error.what() +
             ". Nothing was written.");
        return false;
    }
    return true;
}

void SettingsBackup::restoreWrite() {
    Operation& op = *operation_;
    std::vector<LinkJob> jobs;
    for (std::size_t i = 0; i < op.changes.size(); ++i)
        jobs.push_back(
            modbus::writeJob(op.changes[i].address, op.changes[i].wanted, [this, i](const JobResult&) {
                operation_->changes[i].written = WriteOutcome::Confirmed;
            }));
    runJobs(
        std::move(jobs), [this] { restoreReadBack(); },
        [this](std::size_t index, const JobResult& result) { writeFailed(index, result); });
}

void SettingsBackup::writeFailed(std::size_t index, const JobResult& result) {
    Operation& op = *operation_;
    Operation::Change& failed = op.changes[index];
    // A refused write did not land, and one never sent cannot have; any other may have.
    const bool mayHaveLanded = result.sent && result.failure != JobFailure::Refused;
    failed.written = mayHaveLanded ? WriteOutcome::Unconfirmed : WriteOutcome::NotWritten;
    failed.why = jobFailureText(result);
    // Each later change names the failed value's label as its reason.
    for (std::size_t i = index + 1; i < op.changes.size(); ++i)
        op.changes[i].why = failed.label() + " failed before it";
    op.stopped = "writing stopped at " + failed.label() + ": " + failed.why;
    // Another controller answers now: what it holds is no read-back of these writes.
    if (result.failure == JobFailure::ControllerSwitched) {
        op.readBackFailure = failed.why;
        restoreReport();
        return;
    }
    // Any other failure still reads back what was written so far.
    restoreReadBack();
}

void SettingsBackup::restoreReadBack() {
    Operation& op = *operation_;
    // With the link closed, the read-back failure is recorded as the LinkClosed text.
    if (!link_.connected) {
        op.readBackFailure = jobFailureText({JobFailure::LinkClosed, 0, {}, false});
        restoreReport();
        return;
    }
    std::vector<ParameterRef> refs;
    bool program = false;
    // Reads back only the changed parameters, and the program once if any program value changed.
    for (const Operation::Change& change : op.changes) {
        if (change.parameter)
            refs.push_back(change.parameter->ref);
        else
            program = true;
    }
    // A read-back that fails still reports what was written.
    readValues(
        std::move(refs), program,
        [this] {
            operation_->readBack = true;
            restoreReport();
        },
        [this](std::size_t, const JobResult& result) {
            operation_->readBackFailure = jobFailureText(result);
            restoreReport();
        });
}

void SettingsBackup::restoreReport() {
    const Operation& op = *operation_;
    std::vector<backup::ProgramDifference> programAfter;
    // The program differences after writing are computed again from the program read back.
    if (op.readBack && op.program && op.file.program)
        programAfter = backup::programDifferencesOf(*op.file.program, *op.program);
    const auto readBackOf = [&](const Operation::Change& change) -> std::optional<ReadBack> {
        if (!op.readBack)
            return std::nullopt;
        if (change.parameter) {
            // A parameter's read-back is found by its reference among the values read again.
            const auto after = std::ranges::find(op.values, change.parameter->ref, &ParameterValue::ref);
            if (after == op.values.end())
                return std::nullopt;
            return ReadBack{after->display(), after->word == change.wanted};
        }
        const auto after =
            std::ranges::find(programAfter, change.programValue, &backup::ProgramDifference::what);
        // A program value missing from the remaining differences now matches the file; one still
        // listed shows what the controller holds.
        return after == programAfter.end() ? ReadBack{change.row.fileValue, true}
                                           : ReadBack{after->controllerValue, false};
    };

    // Each value counts once: not written, else by its read-back, else by its echo.
    int matched = 0;
    int differ = 0;
    int notReadBack = 0;
    int unknown = 0;
    int notWritten = 0;
    BackupReport report{true, {}, {}, op.journal};
    for (const Operation::Change& change : op.changes) {
        const std::optional<ReadBack> after = readBackOf(change);
        if (change.written == WriteOutcome::NotWritten)
            ++notWritten;
        else if (after)
            ++(after->matches ? matched : differ);
        else
            ++(change.written == WriteOutcome::Confirmed ? notReadBack : unknown);
        report.rows.push_back(resultRow(change.row, change.written, change.why, after, op.readBackFailure));
        // report.ok stays true only while every row's result is exactly "matched", so a value not
        // written or not read back makes it false.
        report.ok = report.ok && report.rows.back().result == "matched";
    }

    // The journal is named in both outcomes, as it was written before any write.
    const std::string kept =
        "The values it replaced are kept in " + op.journal.string() + "; restoring that file puts them back.";
    if (report.ok) {
        report.message = "Restored " + std::to_string(matched) + " value(s) from " + op.fileName +
                         "; each one read back matched. " + kept;
    } else {
        std::string counts;
        // Example: 3 matched and 1 not written give "Of 4 value(s): 3 read back matched, 1 not
        // written".
        addCount(counts, matched, "read back matched");
        addCount(counts, differ, "read back different");
        addCount(counts, notReadBack, "written but not read back (" + op.readBackFailure + ")");
        addCount(counts, unknown, "sent but not confirmed (unknown whether it landed)");
        addCount(counts, notWritten, "not written");
        report.message = "Restore from " + op.fileName + (op.stopped.empty() ? "" : ": " + op.stopped) +
                         ". Of " + std::to_string(report.rows.size()) + " value(s): " + counts +
                         "; the table shows each one. " + kept;
    }
    // finish drops the Operation and hands the report, with its journal path, to the finished
    // hook.
    finish(report);
}

} // namespace qlx8::app
