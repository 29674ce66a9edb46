#pragma once

#include "cli/command_error.h"
#include "cli/connection.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qlx8::cli {

// The commands of qlx8ctl. Results go to `out`; failures are thrown as CommandError.

void runPorts(std::ostream& out);

// With `json`, the result as one JSON object and no progress.
void runProbe(const ConnectionOptions& options, bool json, std::ostream& out);

void runGet(const Connection& connection, const std::vector<std::string>& names, bool all, bool json,
            std::ostream& out);
void runSet(const Connection& connection, const std::vector<std::string>& assignments, std::ostream& out);

void runBackup(const Connection& connection, const std::string& file, std::ostream& out);
// Returns Different when the controller differs from the file.
ExitStatus runDiff(const Connection& connection, const std::string& file, std::ostream& out);
void runRestore(const Connection& connection, const std::string& file, bool dryRun,
                const std::string& journal, std::ostream& out);

// The ramp/soak program as a program text file. Reading puts the start pattern of `channel` on
// the file's first line; writing sends the program table, reads it back and compares, and sets
// the start pattern of `channel` from the first line only when a channel is given.
void runProgramRead(const Connection& connection, const std::string& file, int channel, std::ostream& out);
void runProgramWrite(const Connection& connection, const std::string& file, std::optional<int> channel,
                     std::ostream& out);

struct MonitorRequest {
    std::chrono::milliseconds interval{1000};
    std::optional<std::chrono::milliseconds> duration;
    std::string csvFile;
};
void runMonitor(const Connection& connection, const MonitorRequest& request, std::ostream& out);

} // namespace qlx8::cli
