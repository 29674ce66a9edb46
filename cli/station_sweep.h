#pragma once

#include "cli/command_error.h"

#include <functional>
#include <ostream>
#include <vector>

namespace qlx8::cli {

class ControllerLink;

// A command's work done station by station over one link, for the commands that take a list of
// stations. A station whose work fails (no answer, a damaged or refused answer, a file that cannot
// be written) is named on `errors` and the others go on; the exit status is then the first
// failure's. A port that went away ends the sweep with its error, as no station can answer then.
// With several stations each message starts with its station ("station 5: ...").
class StationSweep {
public:
    StationSweep(ControllerLink& link, const std::vector<int>& stations, std::ostream& errors);

    // Points the link at `station` and runs `work` there; false when it failed (and was reported).
    bool run(int station, const std::function<void()>& work);

    ExitStatus status() const { return status_; }
    // Each station that failed, once, in the order it first failed.
    const std::vector<int>& failed() const { return failed_; }

private:
    void checkAnswers();
    void report(int station, ExitStatus status, const std::string& message);

    ControllerLink& link_;
    bool several_;
    std::ostream& errors_;
    ExitStatus status_ = ExitStatus::Ok;
    std::vector<int> failed_;
};

} // namespace qlx8::cli
