/*
 * Surveys a list of addresses as a small state machine. For each address, next() names a one-word
 * version read and then a present-value read of kMaxChannels words. take() judges how that read
 * ended: it either moves on to the second stage or, through judge(), records a FoundStation and
 * moves to the next address. surveyJob wraps one read as a link job and turns the job's result
 * into a SurveyOutcome. surveyOverClient drives the same next/take cycle through a synchronous
 * client. take() must be given the outcome of the read next() last named, since the survey keeps
 * no record of what was sent.
 */
#include "device/station_survey.h"

#include "device/parameter_catalogue.h"
#include "device/register_map.h"
#include "modbus/sync_client.h"

#include <utility>

namespace qlx8::device {

// With an empty list, index 0 already counts as finished, and current_ keeps address 0.
StationSurvey::StationSurvey(std::vector<int> addresses) : addresses_(std::move(addresses)) {
    if (!addresses_.empty())
        current_.address = addresses_.front();
}

std::optional<SurveyRead> StationSurvey::next() const {
    if (finished())
        return std::nullopt;
    if (stage_ == Stage::Version)
        return SurveyRead{current_.address,
                          {modbus::FunctionCode::ReadHoldingRegisters, kFirmwareVersion, 1}};
    return SurveyRead{current_.address,
                      {modbus::FunctionCode::ReadHoldingRegisters, kPresentValueBase, kMaxChannels}};
}

void StationSurvey::take(SurveyOutcome outcome, std::span<const std::uint16_t> words) {
    if (finished())
        return;
    switch (outcome) {
    case SurveyOutcome::Silent:
        // A controller that gave its version and then fell silent is gone again: not listed.
        judge(std::nullopt);
        return;
    case SurveyOutcome::Refused:
        judge(StationPresence::Refused);
        return;
    case SurveyOutcome::Damaged:
        // A damaged answer leaves the stage unchanged, so next() names the same read again. With
        // kSurveyDamagedTries at 2, the second damaged answer in a row makes a collision.
        if (++damagedTries_ >= kSurveyDamagedTries)
            judge(StationPresence::Collision);
        return;
    case SurveyOutcome::Answered:
        break;
    }
    // Any whole answer resets the damaged count, so only consecutive damaged answers add up.
    damagedTries_ = 0;
    const std::size_t wanted = stage_ == Stage::Version ? 1 : kMaxChannels;
    // A word count other than the one asked for is judged as a refusal.
    if (words.size() != wanted) {
        judge(StationPresence::Refused);
        return;
    }
    if (stage_ == Stage::Version) {
        current_.firmware = words.front();
        stage_ = Stage::PresentValues;
        return;
    }
    // Only the words of the counted channels are kept as present values.
    current_.channels = channelCountFromPresentValues(words);
    current_.presentValues.assign(words.begin(), words.begin() + current_.channels);
    judge(StationPresence::Controller);
}

void StationSurvey::judge(std::optional<StationPresence> presence) {
    if (presence) {
        current_.presence = *presence;
        // A station that is not a controller keeps only its address and presence; a firmware word
        // read in the first stage is dropped.
        if (*presence != StationPresence::Controller) {
            current_.firmware = 0;
            current_.channels = 0;
            current_.presentValues.clear();
        }
        found_.push_back(current_);
    }
    // A silent address (nullopt) advances without an entry. Every judgement starts the next
    // address afresh at the version stage.
    ++index_;
    stage_ = Stage::Version;
    damagedTries_ = 0;
    current_ = FoundStation{};
    if (!finished())
        current_.address = addresses_[index_];
}

modbus::LinkJob
surveyJob(const SurveyRead& read,
          std::function<void(std::optional<SurveyOutcome>, std::span<const std::uint16_t>)> done) {
    modbus::LinkJob job;
    job.request = read.request;
    job.station = static_cast<std::uint8_t>(read.station);
    // Sent once, so a damaged answer is asked again by the survey through next() rather than by
    // the link.
    job.tries = 1;
    job.surveying = true;
    job.done = [done = std::move(done)](const modbus::JobResult& result) {
        if (!result.failure) {
            done(SurveyOutcome::Answered, result.words);
            return;
        }
        switch (*result.failure) {
        case modbus::JobFailure::Refused:
            done(SurveyOutcome::Refused, {});
            return;
        case modbus::JobFailure::NoAnswer:
            done(result.damaged ? SurveyOutcome::Damaged : SurveyOutcome::Silent, {});
            return;
        case modbus::JobFailure::LinkClosed:
        // When the link closed or the controller switched, the outcome is nothing, and the survey
        // is not told.
        case modbus::JobFailure::ControllerSwitched:
            done(std::nullopt, {});
            return;
        }
    };
    return job;
}

SurveyEnd surveyOverClient(StationSurvey& survey, modbus::SyncClient& client,
                           const std::function<bool()>& carryOn) {
    // The client's options are saved so they can be put back. No retries and no hold after silence
    // apply only while surveying.
    const modbus::SyncClientOptions before = client.options();
    modbus::SyncClientOptions asking = before;
    asking.retries = 0;
    asking.holdAfterSilence = false;
    SurveyEnd end = SurveyEnd::Finished;
    while (const std::optional<SurveyRead> read = survey.next()) {
        // carryOn is asked before each read; stopping leaves the current address unjudged.
        if (!carryOn()) {
            end = SurveyEnd::Stopped;
            break;
        }
        asking.stationAddress = static_cast<std::uint8_t>(read->station);
        client.setOptions(asking);
        const modbus::ReadResult result =
            client.read(read->request.registerAddress, static_cast<std::uint8_t>(read->request.countOrValue));
        // Port loss is checked before the result, so it ends the survey instead of counting the
        // address as silent.
        if (client.portLost()) {
            end = SurveyEnd::PortLost;
            break;
        }
        if (result.ok()) {
            survey.take(SurveyOutcome::Answered, result.values);
            continue;
        }
        switch (result.error->failure) {
        case modbus::ClientFailure::Exception:
            survey.take(SurveyOutcome::Refused);
            break;
        case modbus::ClientFailure::BadFrame:
            survey.take(SurveyOutcome::Damaged);
            break;
        case modbus::ClientFailure::NoAnswer:
        case modbus::ClientFailure::PortLost:
            survey.take(SurveyOutcome::Silent);
            break;
        }
    }
    // The loop only breaks, so the options are put back on every way out.
    client.setOptions(before);
    return end;
}

} // namespace qlx8::device
