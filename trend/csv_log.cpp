/*
 * Writes scan samples to CSV files one row at a time. write holds back early rows without a unit,
 * writeRow decides whether a new file is due, openFile names and creates it, and append writes and
 * watches for removal. They share the descriptor, the header, the time slice and the byte count of
 * the current file; stop sets stopped_, after which write and finish write nothing more.
 */
#include "trend/csv_log.h"

#include "files/error_text.h"
#include "files/write_all.h"
#include "trend/csv_format.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx8::trend {

namespace {

using std::chrono::system_clock;

// Sizes of the time slices; every slice starts at a whole hour or day UTC.
std::int64_t sliceOf(Rotation kind, system_clock::time_point time) {
    // Whole hours or days since the epoch, so two times share a slice only within one UTC hour or
    // day; None and Size always give 0.
    const auto since = time.time_since_epoch();
    switch (kind) {
    case Rotation::Hour:
        return std::chrono::floor<std::chrono::hours>(since).count();
    case Rotation::Day:
        return std::chrono::floor<std::chrono::days>(since).count();
    case Rotation::None:
    case Rotation::Size:
        break;
    }
    return 0;
}

} // namespace

std::filesystem::path rotatedFileName(const std::filesystem::path& chosen, system_clock::time_point start) {
    // "logs/run" without an extension at 19:34:31 UTC on 12 December 2026 gives
    // "logs/run-20261212T193431Z.csv".
    const std::time_t seconds = system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(start));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[24];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string extension = chosen.has_extension() ? chosen.extension().string() : ".csv";
    return chosen.parent_path() / (chosen.stem().string() + "-" + stamp + extension);
}

CsvLog::CsvLog(std::filesystem::path chosen, RotationRule rule, WriteCall writeCall)
    : chosen_(std::move(chosen)), rule_(rule), writeCall_(std::move(writeCall)) {}

CsvLog::~CsvLog() {
    closeFile();
}

std::optional<std::string> CsvLog::write(const ScanSample& sample) {
    if (stopped_)
        return std::nullopt;
    // Rows wait only before the first file opens; later a unit change just starts a new file. The
    // 65th sample without a unit ends the wait, and all rows go out without one.
    if (files_.empty() && !sample.unit && waitingForUnit_.size() < kUnitWaitRows) {
        waitingForUnit_.push_back(sample);
        return std::nullopt;
    }
    // Waiting rows take the unit of the sample that ends the wait and precede it in order. clear
    // makes the moved-from vector surely empty. If one write fails, the log stops and the rest are
    // dropped.
    std::vector<ScanSample> waiting = std::move(waitingForUnit_);
    waitingForUnit_.clear();
    for (ScanSample& earlier : waiting) {
        earlier.unit = sample.unit;
        if (auto error = writeRow(earlier))
            return error;
    }
    return writeRow(sample);
}

std::optional<std::string> CsvLog::finish() {
    std::optional<std::string> error;
    // These rows keep their absent unit; the error returned is the last one met.
    for (const ScanSample& waiting : waitingForUnit_) {
        if (stopped_)
            break;
        error = writeRow(waiting);
    }
    waitingForUnit_.clear();
    stopped_ = true;
    closeFile();
    return error;
}

std::optional<std::string> CsvLog::writeRow(const ScanSample& sample) {
    // Rebuilt per row so that a changed unit or channel count makes needsNewFile see a differing
    // header.
    const std::string header = csvHeader(static_cast<int>(sample.channels.size()), sample.unit);
    const std::string row = csvRow(sample);
    if (needsNewFile(sample, header, row.size())) {
        if (auto error = openFile(sample, header))
            return error;
    }
    if (auto error = append(row))
        return error;
    hasRows_ = true;
    ++rows_;
    return std::nullopt;
}

bool CsvLog::needsNewFile(const ScanSample& sample, const std::string& header, std::size_t rowBytes) const {
    if (fd_ < 0 || header != header_)
        return true;
    switch (rule_.kind) {
    case Rotation::None:
        return false;
    case Rotation::Size:
        // hasRows_ lets a fresh file take its first row even when header and row pass maxBytes, so
        // one large row cannot open file after file.
        return hasRows_ && bytes_ + rowBytes > rule_.maxBytes;
    case Rotation::Hour:
    case Rotation::Day:
        return sliceOf(rule_.kind, sample.time) != slice_;
    }
    return false;
}

std::optional<std::string> CsvLog::openFile(const ScanSample& sample, const std::string& header) {
    // The chosen file itself only for the first file of a log that does not rotate.
    const bool plain = rule_.kind == Rotation::None && files_.empty();
    closeFile();
    std::filesystem::path path = plain ? chosen_ : rotatedFileName(chosen_, sample.time);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (plain ? O_TRUNC : O_EXCL);
    int fd = ::open(path.c_str(), flags, 0666);
    // Two files begun in the same second: the later one gets a number.
    const std::filesystem::path base = path;
    // Tries "-2" to "-99" after the stamp, such as "run-20261212T193431Z-2.csv"; any error but
    // EEXIST ends the tries.
    for (int n = 2; fd < 0 && errno == EEXIST && n < 100; ++n) {
        path =
            base.parent_path() / (base.stem().string() + "-" + std::to_string(n) + base.extension().string());
        fd = ::open(path.c_str(), flags, 0666);
    }
    // Pushed even on failure, so the stop message and files() name the path that could not be
    // made.
    files_.push_back(path);
    if (fd < 0)
        return stop("cannot create " + path.string() + ": " + files::errorText(errno));
    fd_ = fd;
    header_ = header;
    slice_ = sliceOf(rule_.kind, sample.time);
    bytes_ = 0;
    hasRows_ = false;
    return append(header);
}

std::optional<std::string> CsvLog::append(const std::string& text) {
    // A file with no name left (it or its folder was removed) would take rows nobody finds.
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && status.st_nlink == 0)
        return stop(files_.back().string() + " was removed (the file or its folder)");
    const files::WriteOutcome written = files::writeAll(fd_, text, writeCall_);
    if (written.error != 0) {
        // Back to the last whole row, so the file holds no torn one (a device cannot be cut, and
        // the reader names a torn last row).
        if (written.written > 0) {
            // bytes_ counts whole rows and the header only, so this drops a partial row; a failed
            // header leaves an empty file.
            [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(bytes_));
        }
        return stop("cannot write " + files_.back().string() + ": " + files::errorText(written.error));
    }
    bytes_ += text.size();
    return std::nullopt;
}

std::optional<std::string> CsvLog::stop(const std::string& reason) {
    stopped_ = true;
    closeFile();
    return "Logging stopped: " + reason;
}

void CsvLog::closeFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace qlx8::trend
