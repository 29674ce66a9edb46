#include "app/settings_backup.h"

#include "backup/file_error.h"
#include "backup/program_compare.h"
#include "device/register_map.h"
#include "modbus/request_builder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace qlx8::app {

using backup::ParameterRef;
using backup::ParameterValue;
using modbus::JobFailure;
using modbus::JobResult;
using modbus::LinkJob;
using program_editor::ProgramData;

namespace {

const char* exceptionMeaning(std::uint8_t code) {
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "device failure";
    default:
        return "exception";
    }
}

std::string displayOf(const ParameterValue& value, std::uint16_t word) {
    return device::displayValue(*value.ref.entry, value.address.blockEntry, word);
}

BackupRow rowOf(const ParameterValue& current, std::uint16_t fileWord) {
    return {std::string(current.ref.entry->name),
            current.ref.channel,
            displayOf(current, fileWord),
            current.display(),
            {}};
}

BackupRow rowOf(const backup::ProgramDifference& difference) {
    return {"program " + difference.what, 0, difference.fileValue, difference.controllerValue, {}};
}

} // namespace

std::string jobFailureText(const JobResult& result) {
    if (!result.failure)
        return "answered";
    switch (*result.failure) {
    case JobFailure::NoAnswer:
        return "no answer from the controller";
    case JobFailure::Refused:
        return "refused by the controller (exception " + std::to_string(result.exceptionCode) + ": " +
               exceptionMeaning(result.exceptionCode) + ")";
    case JobFailure::LinkClosed:
        return "the link closed";
    }
    return "failed";
}

// What an operation has gathered so far.
struct SettingsBackup::Operation {
    std::string what; // "Save", "Compare", "Restore"
    std::string fileName;
    backup::Backup file;
    int channels = 0;
    std::uint16_t firmware = 0;

    std::vector<ParameterRef> refs;
    std::vector<backup::ParameterBlock> blocks;
    std::vector<std::vector<std::uint16_t>> blockWords;
    std::optional<ProgramData> program;
    std::vector<ParameterValue> values;

    // The jobs under way, sent one after the other.
    std::vector<LinkJob> jobs;
    Continue then;
    Failed failed;

    // Restore: the values to write (stage order) and what became of each.
    struct Change {
        ParameterValue current;
        std::uint16_t wanted = 0;
        std::string failure; // empty: written
    };
    std::vector<Change> changes;
    std::vector<backup::ProgramDifference> programBefore;
    std::vector<int> programPositions;
    std::string programFailure; // why the program words were not all written
    std::string readBackFailure;
};

SettingsBackup::SettingsBackup(modbus::LinkState& link, BackupHooks hooks)
    : link_(link), hooks_(std::move(hooks)), alive_(std::make_shared<bool>(true)) {}

SettingsBackup::~SettingsBackup() {
    *alive_ = false;
}

bool SettingsBackup::start(const std::string& what) {
    if (operation_) {
        // Reported without ending the operation under way.
        if (hooks_.finished)
            hooks_.finished(
                {false, what + ": another settings file operation is under way; wait until it ends", {}});
        return false;
    }
    if (!link_.connected) {
        finish({false, what + ": not connected. Connect to the controller first.", {}});
        return false;
    }
    operation_ = std::make_unique<Operation>();
    operation_->what = what;
    return true;
}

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
    finish({false, message, {}});
}

void SettingsBackup::finish(BackupReport report) {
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

void SettingsBackup::runFrom(std::size_t index) {
    Operation& op = *operation_;
    if (hooks_.progress)
        hooks_.progress(static_cast<int>(index), static_cast<int>(op.jobs.size()));
    if (index == op.jobs.size()) {
        const Continue then = std::move(op.then);
        then();
        return;
    }
    if (!link_.connected) {
        JobResult closed;
        closed.failure = JobFailure::LinkClosed;
        const auto failed = op.failed;
        failed(index, closed);
        return;
    }
    link_.jobs.add({op.jobs[index].request,
                    [this, alive = alive_, index, store = op.jobs[index].done](const JobResult& result) {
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
                    }});
}

void SettingsBackup::readFailed(const JobResult& result) {
    fail(operation_->what + ": reading the controller failed: " + jobFailureText(result) +
         (operation_->what == "Save" ? ". The settings were not saved." : ". Nothing was written."));
}

void SettingsBackup::readModel(Continue then) {
    std::vector<LinkJob> jobs;
    jobs.push_back(
        modbus::readJob(device::kPresentValueBase, device::kMaxChannels, [this](const JobResult& r) {
            operation_->channels = device::channelCountFromPresentValues(r.words);
        }));
    jobs.push_back(modbus::readJob(device::kFirmwareVersion, 1, [this](const JobResult& r) {
        operation_->firmware = r.words.empty() ? 0 : r.words.front();
    }));
    runJobs(std::move(jobs), std::move(then), [this](std::size_t, const JobResult& r) { readFailed(r); });
}

void SettingsBackup::readValues(std::vector<ParameterRef> refs, bool program, Continue then, Failed failed) {
    Operation& op = *operation_;
    op.refs = std::move(refs);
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
        if (op.file.channels != op.channels) {
            fail(op.what + ": " + op.fileName + " is of a " + std::to_string(op.file.channels) +
                 "-channel controller; this one has " + std::to_string(op.channels) + " channels. " +
                 (op.what == "Restore" ? "Nothing was written." : "Nothing was compared."));
            return;
        }
        std::vector<ParameterRef> refs;
        for (const backup::BackupEntry& entry : op.file.parameters)
            refs.push_back(entry.ref);
        readValues(std::move(refs), op.file.program.has_value(), then);
    });
}

void SettingsBackup::save(const std::filesystem::path& file) {
    if (!start("Save"))
        return;
    readModel([this, file] {
        readValues(backup::backupParameters(operation_->channels), true, [this, file] { saveFile(file); });
    });
}

void SettingsBackup::saveFile(const std::filesystem::path& file) {
    Operation& op = *operation_;
    backup::Backup saved;
    saved.channels = op.channels;
    saved.firmware = backup::firmwareText(op.firmware);
    saved.date = backup::isoTimeNow();
    for (const ParameterValue& value : op.values)
        saved.parameters.push_back({value.ref, value.word, 0});
    saved.program = op.program;
    try {
        backup::writeTextFileAtomically(file, backup::formatBackup(saved));
    } catch (const backup::FileError& error) {
        fail(std::string("Save: ") + error.what() + ". The settings were not saved.");
        return;
    }
    finish({true,
            "Saved " + std::to_string(saved.parameters.size()) + " parameters of " +
                std::to_string(saved.channels) + " channels and the ramp/soak program (firmware " +
                saved.firmware + ") to " + file.string(),
            {}});
}

BackupReport SettingsBackup::differences() const {
    const Operation& op = *operation_;
    BackupReport report{true, {}, {}};
    for (std::size_t i = 0; i < op.values.size(); ++i)
        if (op.values[i].word != op.file.parameters[i].word)
            report.rows.push_back(rowOf(op.values[i], op.file.parameters[i].word));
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
    for (std::size_t i = 0; i < op.values.size(); ++i)
        if (op.values[i].word != op.file.parameters[i].word)
            op.changes.push_back({op.values[i], op.file.parameters[i].word, {}});
    // Input type before ranges, ranges before set values and alarms.
    std::stable_sort(op.changes.begin(), op.changes.end(), [](const auto& a, const auto& b) {
        return a.current.ref.entry->stage < b.current.ref.entry->stage;
    });
    if (op.file.program && op.program) {
        op.programBefore = backup::programDifferencesOf(*op.file.program, *op.program);
        op.programPositions = backup::programPositionsToWrite(*op.file.program, &*op.program);
    }
    if (op.changes.empty() && op.programPositions.empty()) {
        finish({true, "Nothing to restore: the controller matches " + op.fileName, {}});
        return;
    }
    BackupReport preview{true, {}, {}};
    for (const auto& change : op.changes)
        preview.rows.push_back(rowOf(change.current, change.wanted));
    for (const backup::ProgramDifference& d : op.programBefore)
        preview.rows.push_back(rowOf(d));
    preview.message = std::to_string(preview.rows.size()) + " value(s) of the controller differ from " +
                      op.fileName + ". Write the file's values to the controller?";
    if (!hooks_.confirmRestore) {
        finish({false, "Restore: cancelled; nothing was written.", {}});
        return;
    }
    hooks_.confirmRestore(preview, [this, alive = alive_](bool write) {
        if (!*alive || !operation_)
            return;
        if (!write) {
            finish({false, "Restore: cancelled; nothing was written.", {}});
            return;
        }
        restoreWrite();
    });
}

void SettingsBackup::restoreWrite() {
    Operation& op = *operation_;
    std::vector<LinkJob> jobs;
    for (const Operation::Change& change : op.changes)
        jobs.push_back(modbus::writeJob(change.current.address.write, change.wanted, {}));
    for (const int position : op.programPositions) {
        const auto word = modbus::programWordAt(position, *op.file.program);
        jobs.push_back(modbus::writeJob(word->registerAddress, word->value, {}));
    }
    runJobs(
        std::move(jobs), [this] { restoreReadBack(); },
        [this](std::size_t index, const JobResult& result) {
            Operation& o = *operation_;
            const std::string why = jobFailureText(result);
            if (index < o.changes.size()) {
                o.changes[index].failure = why;
                for (std::size_t i = index + 1; i < o.changes.size(); ++i)
                    o.changes[i].failure =
                        "not written: " + o.changes[index].current.ref.label() + " failed before it";
            }
            if (!o.programPositions.empty())
                o.programFailure = index < o.changes.size()
                                       ? "not written: a parameter failed before it"
                                       : "program word " + std::to_string(index - o.changes.size() + 1) +
                                             " of " + std::to_string(o.programPositions.size()) + ": " + why;
            restoreReadBack();
        });
}

void SettingsBackup::restoreReadBack() {
    Operation& op = *operation_;
    std::vector<ParameterRef> refs;
    for (const auto& change : op.changes)
        refs.push_back(change.current.ref);
    if (!link_.connected) {
        op.readBackFailure = jobFailureText({JobFailure::LinkClosed, 0, {}});
        restoreReport();
        return;
    }
    // A read-back that fails still reports what was written.
    readValues(
        std::move(refs), !op.programPositions.empty(), [this] { restoreReport(); },
        [this](std::size_t, const JobResult& result) {
            operation_->readBackFailure = jobFailureText(result);
            operation_->values.clear();
            operation_->program.reset();
            restoreReport();
        });
}

void SettingsBackup::restoreReport() {
    Operation& op = *operation_;
    BackupReport report{true, {}, {}};
    int matched = 0;
    for (const auto& change : op.changes) {
        BackupRow row = rowOf(change.current, change.wanted);
        const auto after = std::ranges::find(op.values, change.current.ref, &ParameterValue::ref);
        row.controllerValue = after != op.values.end() ? after->display() : "?";
        if (!change.failure.empty()) {
            row.result =
                change.failure.starts_with("not written") ? change.failure : "not written: " + change.failure;
        } else if (after == op.values.end()) {
            row.result = "written; not read back: " + op.readBackFailure;
        } else if (after->word == change.wanted) {
            row.result = "matched";
            ++matched;
        } else {
            row.result = "did not match: the controller holds " + after->display();
        }
        if (row.result != "matched")
            report.ok = false;
        report.rows.push_back(row);
    }
    std::vector<backup::ProgramDifference> programAfter;
    if (op.program && op.file.program)
        programAfter = backup::programDifferencesOf(*op.file.program, *op.program);
    for (const backup::ProgramDifference& before : op.programBefore) {
        BackupRow row = rowOf(before);
        const auto after = std::ranges::find(programAfter, before.what, &backup::ProgramDifference::what);
        if (!op.programFailure.empty()) {
            row.result = op.programFailure.starts_with("not written") ? op.programFailure
                                                                      : "not written: " + op.programFailure;
        } else if (!op.program) {
            row.result = "written; not read back: " + op.readBackFailure;
        } else if (after == programAfter.end()) {
            row.controllerValue = row.fileValue;
            row.result = "matched";
            ++matched;
        } else {
            row.controllerValue = after->controllerValue;
            row.result = "did not match: the controller holds " + after->controllerValue;
        }
        if (row.result != "matched")
            report.ok = false;
        report.rows.push_back(row);
    }
    report.message = report.ok ? "Restored " + std::to_string(matched) + " value(s) from " + op.fileName +
                                     "; each one read back matched"
                               : "Restore from " + op.fileName + ": " + std::to_string(matched) + " of " +
                                     std::to_string(report.rows.size()) +
                                     " value(s) read back matched; the table shows which did not and why";
    finish(report);
}

} // namespace qlx8::app
