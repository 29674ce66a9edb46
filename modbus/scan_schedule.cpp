/*
 * Picks each next transaction of the scan from the shared LinkState. Pending writes go first, then
 * the front job on alternate turns, then the read of the next scan step. Writes are tried in a
 * fixed order: program upload word, settings word, register pair, tune unlock, and finally the
 * queued writes. Queued writes and job writes to the polled controller mark the pass for
 * re-reading, so the fields show the written values. advanceReadStep walks iScanStep through the
 * step table, skipping or ending ranges by access level, by the program and secret read flags, and
 * by whether a full or refresh pass is wanted.
 */
#include "modbus/scan_schedule.h"

#include "modbus/scan_steps.h"

#include <utility>

namespace qlx8::modbus {

namespace {

Outgoing writeOf(std::uint16_t address, std::uint16_t value, WriteKind kind, std::string diagnostic) {
    return {{FunctionCode::WriteSingleRegister, address, value}, kind, std::move(diagnostic)};
}

} // namespace

Outgoing ScanSchedule::next() {
    if (link_.writePending) {
        if (std::optional<Outgoing> write = pendingWrite())
            return *write;
        link_.writePending = false; // nothing left to write: read on
    }
    // jobSentLast_ makes jobs alternate with scan traffic, so after a job the next call reads even
    // if more jobs wait. A background job also needs the background share to allow it.
    if (!link_.jobs.empty() && !jobSentLast_ &&
        (!link_.jobs.front().background || link_.backgroundShare.allows())) {
        jobSentLast_ = true;
        link_.jobs.markFrontSent();
        return jobOf(link_.jobs.front());
    }
    jobSentLast_ = false;
    // readCurrentStepNext asks once for the current step to be read again without advancing. The
    // exchange clears it in the same step, so the following call advances as usual.
    if (!std::exchange(link_.readCurrentStepNext, false))
        advanceReadStep();
    return readOfCurrentStep();
}

Outgoing ScanSchedule::readOfCurrentStep() const {
    const ReadBlock block = readBlockOf(
        link_.iScanStep, {link_.channelCount, link_.alternateCycle, link_.alternatePhase, link_.accessLevel});
    return {{FunctionCode::ReadHoldingRegisters, block.address, static_cast<std::uint16_t>(block.count)},
            std::nullopt,
            "Read iScanStep = " + std::to_string(link_.iScanStep),
            link_.iScanStep};
}

std::optional<Outgoing> ScanSchedule::pendingWrite() {
    if (link_.programWriteActive) {
        const std::optional<ProgramWord> word = programWordAt(link_.programWritePos, program_);
        // When programWordAt gives nothing, either past the last position or for an entry its word
        // cannot carry, next clears writePending and the scan reads on.
        if (!word)
            return std::nullopt;
        // The diagnostic counts upload positions from 1.
        return writeOf(word->registerAddress, word->value, WriteKind::ProgramWord,
                       "Write iScanStep = " + std::to_string(link_.programWritePos + 1));
    }
    const std::string diagnostic = "Write iScanStep = " + std::to_string(link_.iScanStep);
    if (link_.settingsWordPending)
        return writeOf(kSettingsWordRegister, link_.settingsWord, WriteKind::SettingsWord, diagnostic);
    // pairFirstPending picks which half of the pair goes: while it is set the first address is
    // written, and once it is cleared the second is written.
    if (link_.pairWriteActive && link_.pairFirstPending)
        return writeOf(link_.pairFirstAddress, link_.pairFirstValue, WriteKind::PairFirst, diagnostic);
    if (link_.pairWriteActive)
        return writeOf(link_.pairSecondAddress, link_.pairSecondValue, WriteKind::PairSecond, diagnostic);
    // Without a pair write, pairFirstPending in tune mode asks for the tune unlock word to be
    // written first.
    if (link_.tuneMode && link_.pairFirstPending)
        return writeOf(kTuneUnlockRegister, kTuneUnlockValue, WriteKind::TuneUnlock, diagnostic);
    const std::optional<PendingWrite> front = link_.writes.front();
    if (!front)
        return std::nullopt;
    // In tune mode a queued write does not ask for a re-read.
    if (!link_.tuneMode)
        requestRereadAfterWrite();
    link_.writes.markFrontSent();
    return writeOf(front->address, front->value, WriteKind::Queued, diagnostic);
}

Outgoing ScanSchedule::jobOf(const LinkJob& job) {
    const Request& request = job.request;
    const bool write = request.function == FunctionCode::WriteSingleRegister;
    // A written value shows in the fields once the scan has read it again.
    if (write && !link_.tuneMode && !job.station)
        requestRereadAfterWrite();
    std::string diagnostic = (write ? "Write job " : "Read job ") + std::to_string(request.registerAddress);
    if (job.station)
        diagnostic += " at station " + std::to_string(*job.station);
    return {request,
            write ? std::optional(WriteKind::Job) : std::nullopt,
            std::move(diagnostic),
            -1,
            true,
            job.station,
            job.surveying,
            job.background};
}

void ScanSchedule::requestRereadAfterWrite() {
    // Steps of the pass under way read before the write show the old values: the pass is
    // repeated from its start once it is over. At step 48 the pass has already ended.
    if (link_.iScanStep >= kFirstParameterStep && link_.iScanStep < kLastParameterStep)
        link_.writtenDuringPass = true;
    link_.refreshPass = true;
}

void ScanSchedule::advanceReadStep() {
    int step = link_.iScanStep + 1;
    // Past the last program step the walk wraps to step 0.
    if (step > kLastProgramStep)
        step = 0;
    if (!link_.programReadActive && step == kFirstProgramStep)
        step = 0;
    if (!link_.secretReadRequested && step == kFirstSecretStep)
        step = kFirstParameterStep;
    // At level 3 the parameter pass starts at step 42. At level 2 it jumps from its second step to
    // step 41.
    if (link_.accessLevel == 3 && step == kFirstParameterStep)
        step = 42;
    if (link_.accessLevel == 2 && step == kFirstParameterStep + 1)
        step = 41;
    // Above level 1 the parameter pass ends before step 43, which is never read there.
    if (link_.accessLevel > 1 && step == 43) {
        endParameterPass(link_);
        link_.fullScan = false;
        step = 0;
    }
    if (!link_.programReadActive && !link_.fullScan) {
        // Outside a full scan or a program read, the walk wraps to 0 at kFirstParameterStep, or at
        // kFirstTuneStep when a refresh pass is wanted.
        const int cut = link_.refreshPass ? kFirstTuneStep : kFirstParameterStep;
        if (step >= cut)
            step = 0;
    }
    link_.iScanStep = step;
}

} // namespace qlx8::modbus
