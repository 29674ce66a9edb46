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

// With `json`, the result as one JSON object and no progress. Given several stations with
// --address, once one answers at a line setting every station of the list is asked at that
// setting and all that answered are listed.
ExitStatus runProbe(const ConnectionOptions& options, bool json, std::ostream& out);

// With several stations, the stations that do not answer are named on standard error and the others'
// values shown; the exit status is then the first failure's.
ExitStatus runGet(const Connection& connection, const std::vector<std::string>& names, bool all, bool json,
                  std::ostream& out);
void runSet(const Connection& connection, const std::vector<std::string>& assignments, std::ostream& out);

// One station to a file (or "-"); several to a folder, one file a station (station-005.json), made
// when missing. Stations that do not answer are named on standard error once the others are
// saved, and give the exit status.
ExitStatus runBackup(const Connection& connection, const std::string& target, std::ostream& out);
// Compares each station with the backup `target` names, or with its own from a folder of backups.
// Different when a controller differs from its file; a station that fails gives its status instead.
ExitStatus runDiff(const Connection& connection, const std::string& target, std::ostream& out);

struct RestoreRequest {
    bool dryRun = false;
    std::string journal;
    // A backup that records another station than --address is refused without this.
    bool otherStation = false;
};
void runRestore(const Connection& connection, const std::string& file, const RestoreRequest& request,
                std::ostream& out);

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
// With several stations, one row per station and cycle; a station silent at the start is left out,
// one that misses a cycle has no row in it. Either is named on standard error and gives the exit
// status.
ExitStatus runMonitor(const Connection& connection, const MonitorRequest& request, std::ostream& out);

} // namespace qlx8::cli
