#pragma once

#include "backup/backup_file.h"
#include "modbus/link_state.h"
#include "modbus/transaction_engine.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qlx8::app {

// What became of a value a restore set out to write.
enum class WriteOutcome {
    NotWritten,  // never sent, refused, or after an earlier write failed
    Unconfirmed, // sent, but no echo came: it may have landed
    Confirmed,   // the controller echoed it
};

// One line of a difference or restore table. Channel 0: the whole controller (or the program).
struct BackupRow {
    std::string name;
    int channel = 0;
    std::string fileValue;
    // Compare and the restore's question: the controller's value. A restore's result: the value
    // read back after the writes, or "unknown" when it was not read back.
    std::string controllerValue;
    // A restore's result only: the value read before writing (the journal keeps it), what became
    // of the write, whether `controllerValue` was read back, and all of it in words.
    std::string before;
    std::optional<WriteOutcome> written;
    bool readBack = false;
    std::string result;
};

struct BackupReport {
    bool ok = false;     // false: the operation failed; `message` says why
    std::string message; // one or more lines for the user
    std::vector<BackupRow> rows;
    // A restore's journal of the values it replaced; empty when none was written.
    std::filesystem::path journal;
};

struct BackupHooks {
    // A job was answered: done of total in the current phase (read, write, read back).
    std::function<void(int done, int total)> progress;
    // Restore: the differences that would be written. `answer(true)` writes them.
    std::function<void(const BackupReport& differences, std::function<void(bool)> answer)> confirmRestore;
    // The operation ended.
    std::function<void(const BackupReport& report)> finished;
};

// Save settings, Compare with file and Restore from file over the running scan: every read and
// write is a job the scan carries between its steps, so polling goes on and the user-interface
// thread never waits. The file format is the backup file's, in the catalogue's order. Before its
// first write a restore keeps the values it replaces in a journal beside the restored file.
class SettingsBackup {
public:
    // A saved file records the station `settings` selects; a switch to another controller ends an
    // operation under way (its jobs fail with ControllerSwitched).
    SettingsBackup(modbus::LinkState& link, const modbus::LinkSettings& settings, BackupHooks hooks);
    ~SettingsBackup();
    SettingsBackup(const SettingsBackup&) = delete;
    SettingsBackup& operator=(const SettingsBackup&) = delete;

    // Whether Save, Compare or Restore could start now, asked before a file is chosen: when
    // disconnected or busy, `finished` says so at once and this is false.
    bool canStart(const std::string& what);
    // Each ends with `finished` (at once when disconnected, busy or the file is bad).
    void save(const std::filesystem::path& file);
    void compare(const std::filesystem::path& file);
    void restore(const std::filesystem::path& file);
    bool busy() const { return operation_ != nullptr; }

private:
    struct Operation;
    using Continue = std::function<void()>;
    // A job of the current run failed: its index and result.
    using Failed = std::function<void(std::size_t index, const modbus::JobResult& result)>;

    bool start(const std::string& what);
    bool loadFile(const std::filesystem::path& file);
    // The channel count and firmware version, then `then`.
    void readModel(Continue then);
    // The words of `refs` and, with `program`, the ramp/soak program; then `then`. A failure ends
    // the operation unless `failed` handles it.
    void readValues(std::vector<backup::ParameterRef> refs, bool program, Continue then, Failed failed = {});
    // Reads the model and the file's values, after checking the file fits the controller.
    void readForFile(Continue then);
    void runJobs(std::vector<modbus::LinkJob> jobs, Continue then, Failed failed);
    void runFrom(std::size_t index);
    void readFailed(const modbus::JobResult& result);
    void fail(const std::string& message);
    void finish(const BackupReport& report);

    void saveFile(const std::filesystem::path& file);
    BackupReport differences() const;
    void compareDone();
    void restorePlan();
    bool writeJournal();
    void restoreWrite();
    void writeFailed(std::size_t index, const modbus::JobResult& result);
    void restoreReadBack();
    void restoreReport();
    modbus::LinkState& link_;
    const modbus::LinkSettings& settings_;
    BackupHooks hooks_;
    std::unique_ptr<Operation> operation_;
    std::shared_ptr<bool> alive_;
};

// "A job failed" in words: "no answer", "refused (exception 3: ...)", "the link closed".
std::string jobFailureText(const modbus::JobResult& result);

} // namespace qlx8::app
