#pragma once

#include "modbus/link_jobs.h"
#include "modbus/request_builder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace qlx8::modbus {
class SyncClient;
}

namespace qlx8::device {

// What answered at an address.
enum class StationPresence {
    Controller, // answered its reads
    Collision,  // only damaged answers: more than one controller answers at this address
    Refused,    // answered with an exception: a device that does not serve these registers
};

struct FoundStation {
    int address = 0;
    StationPresence presence = StationPresence::Controller;
    std::uint16_t firmware = 0; // for a controller
    int channels = 0;
    std::vector<std::uint16_t> presentValues; // one word per channel
};

// How one read of a survey ended, as the link that carried it tells.
enum class SurveyOutcome { Answered, Silent, Damaged, Refused };

struct SurveyRead {
    int station = 0;
    modbus::Request request;
};

// A damaged answer is asked for again this often before its address counts as a collision: one
// damaged frame may be noise.
inline constexpr int kSurveyDamagedTries = 2;

// Who answers at a list of addresses on one line, at the line's current settings. Each address is
// asked for its firmware version and, when it answers, for its present values, which give its
// channel count. An address is asked once: silence within the link's time-out means nobody is
// there. The survey only chooses the reads and judges their outcomes; the window carries them as
// jobs beside its scan (`surveyJob`), qlx8ctl and a window without a link through a synchronous
// client (`surveyOverClient`).
class StationSurvey {
public:
    explicit StationSurvey(std::vector<int> addresses);

    // The read to carry next; nothing once every address is judged.
    std::optional<SurveyRead> next() const;
    // How the read `next()` named ended, with the answer's words.
    void take(SurveyOutcome outcome, std::span<const std::uint16_t> words = {});

    std::size_t judged() const { return index_; }
    std::size_t total() const { return addresses_.size(); }
    bool finished() const { return index_ >= addresses_.size(); }
    // Every address where something answered, in the order asked.
    const std::vector<FoundStation>& found() const { return found_; }

private:
    void judge(std::optional<StationPresence> presence);

    enum class Stage { Version, PresentValues };
    std::vector<int> addresses_;
    std::size_t index_ = 0;
    Stage stage_ = Stage::Version;
    int damagedTries_ = 0;
    FoundStation current_;
    std::vector<FoundStation> found_;
};

// The job that carries `read` beside a running scan: addressed to its station, sent once,
// without a hold after silence. `done` is told the read's outcome, or nothing when the link
// closed first.
modbus::LinkJob
surveyJob(const SurveyRead& read,
          std::function<void(std::optional<SurveyOutcome>, std::span<const std::uint16_t>)> done);

enum class SurveyEnd { Finished, Stopped, PortLost };

// Carries the survey through `client` until it is finished, `carryOn()` turns false (asked before
// each read) or the port is lost. The client asks each read once, without a hold after silence;
// its options are put back afterwards.
SurveyEnd surveyOverClient(StationSurvey& survey, modbus::SyncClient& client,
                           const std::function<bool()>& carryOn);

} // namespace qlx8::device
