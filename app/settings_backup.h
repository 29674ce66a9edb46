#pragma once

#include "backup/backup_file.h"
#include "modbus/link_state.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qlx8::app {

// One line of a difference or restore table. Channel 0: the whole controller (or the program).
struct BackupRow {
    std::string name;
    int channel = 0;
    std::string fileValue;
    std::string controllerValue;
    std::string result; // restore: what became of the value
};

struct BackupReport {
    bool ok = false;     // false: the operation failed; `message` says why
    std::string message; // one or more lines for the user
    std::vector<BackupRow> rows;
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
// thread never waits. The file format is the backup file's, in the catalogue's order.
class SettingsBackup {
public:
    SettingsBackup(modbus::LinkState& link, BackupHooks hooks);
    ~SettingsBackup();
    SettingsBackup(const SettingsBackup&) = delete;
    SettingsBackup& operator=(const SettingsBackup&) = delete;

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
    void finish(BackupReport report);

    void saveFile(const std::filesystem::path& file);
    BackupReport differences() const;
    void compareDone();
    void restorePlan();
    void restoreWrite();
    void restoreReadBack();
    void restoreReport();
    modbus::LinkState& link_;
    BackupHooks hooks_;
    std::unique_ptr<Operation> operation_;
    std::shared_ptr<bool> alive_;
};

// "A job failed" in words: "no answer", "refused (exception 3: ...)", "the link closed".
std::string jobFailureText(const modbus::JobResult& result);

} // namespace qlx8::app
