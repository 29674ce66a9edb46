#pragma once

#include "files/write_all.h"
#include "trend/scan_sample.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace qlx8::trend {

inline constexpr std::size_t kUnitWaitRows = 64;

// When a log moves on to a new file. Without rotation the rows go to the chosen file itself.
enum class Rotation { None, Size, Hour, Day };

struct RotationRule {
    Rotation kind = Rotation::None;
    std::uintmax_t maxBytes =
        std::uintmax_t{10} * 1024 * 1024; // Size: a file is closed before it would pass this
};

// The file a rotating log starts at `start`: the chosen name with the start time (UTC) before
// its extension, "run.csv" at 19:34:31 on 12 December 2026 giving "run-20261212T193431Z.csv".
std::filesystem::path rotatedFileName(const std::filesystem::path& chosen,
                                      std::chrono::system_clock::time_point start);

// A scan log in CSV: a header, then one row per sample, each written to the file as soon as it
// comes. The header names the temperature unit, which the scan reads only every few cycles: the
// first rows of a log wait (kUnitWaitRows at most) until a sample brings it, and are then
// written under it; a controller whose unit is never read gets a header without one. A new file (named by its
// start time) begins when the rule says so, and also when the columns change (another unit or channel count),
// so every file has one header that fits its rows. An existing file is never overwritten by a rotation. The
// first failure to create or write a file stops the log: the message names the file and the reason, the file
// is cut back to its last whole row, and later samples are ignored. A file removed while the log runs (or its
// folder) stops the log too, rather than rows going on into a file nobody can open.
class CsvLog {
public:
    // How bytes reach the file; ::write, or a failing stand-in in tests.
    using WriteCall = files::WriteCall;

    CsvLog(std::filesystem::path chosen, RotationRule rule, WriteCall writeCall = ::write);
    ~CsvLog();
    CsvLog(const CsvLog&) = delete;
    CsvLog& operator=(const CsvLog&) = delete;

    // Writes the sample's row; the error that stopped the log, if this write stopped it.
    std::optional<std::string> write(const ScanSample& sample);
    // Ends the log: rows still waiting for the unit are written under a header without one, the file
    // is closed, and later samples are ignored. The error, if those rows could not be written.
    std::optional<std::string> finish();

    bool stopped() const { return stopped_; }
    const std::filesystem::path& chosen() const { return chosen_; }
    // The files written so far, the current one last.
    const std::vector<std::filesystem::path>& files() const { return files_; }
    // Rows written to all files together.
    std::size_t rows() const { return rows_; }

private:
    std::optional<std::string> writeRow(const ScanSample& sample);
    bool needsNewFile(const ScanSample& sample, const std::string& header, std::size_t rowBytes) const;
    std::optional<std::string> openFile(const ScanSample& sample, const std::string& header);
    std::optional<std::string> append(const std::string& text);
    std::optional<std::string> stop(const std::string& reason);
    void closeFile();

    std::filesystem::path chosen_;
    RotationRule rule_;
    WriteCall writeCall_;
    int fd_ = -1;
    std::string header_;
    std::int64_t slice_ = 0;
    std::uintmax_t bytes_ = 0; // of the current file, whole rows only
    bool hasRows_ = false;
    std::size_t rows_ = 0;
    bool stopped_ = false;
    std::vector<ScanSample> waitingForUnit_;
    std::vector<std::filesystem::path> files_;
};

} // namespace qlx8::trend
