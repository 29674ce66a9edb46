/*
 * Carries out the operations through which the layers above steer the scan. Each one sets or
 * clears LinkState flags and counters, and some pass work on to LinkJobs or LineDiscipline.
 * Connecting and switching controllers reset a shared set of pass flags and restart the scan at
 * the version step. The write operations raise writePending beside the queue or pair they fill,
 * and the program transfers set their active flag, counters and position.
 */
#include "modbus/link_operations.h"

#include "modbus/scan_steps.h"

#include <utility>

namespace qlx8::modbus {

namespace {

// The answer time-out in ticks that every connect gives responseTicks; it equals LinkState's
// default.
constexpr std::uint16_t kConnectResponseTicks = 18;

} // namespace

void beginConnect(LinkState& link) {
    link.refreshPass = true;
    link.writtenDuringPass = false;
    link.parameterReadTries = 0;
    link.secretReadRequested = false;
    link.fullScan = true;
    link.programReadActive = false;
    link.responseTicks = kConnectResponseTicks;
    link.iScanStep = kVersionStep;
    // Jobs, queued writes, the line and what it has learnt are left as they are.
    link.firstPollPending = true;
}

void linkOpened(LinkState& link) {
    link.connected = true;
}

void endLink(LinkState& link) {
    link.connected = false;
    // Clears the line's request and any hold, so bytes that come after this answer no request.
    LineDiscipline::close(link.line);
}

void switchController(LinkState& link) {
    // Jobs end before the writes are dropped, so a write that a job's done queues meanwhile is
    // dropped as well.
    link.jobs.failScanStationJobs();
    dropUnsentWrites(link);
    forgetControllerModel(link);
    link.refreshPass = true;
    link.writtenDuringPass = false;
    link.parameterReadTries = 0;
    link.secretReadRequested = false;
    link.fullScan = true;
    link.tuneKeepsFullScan = false;
    link.accessLevel = 0;
    link.alternateCycle = false;
    link.alternatePhase = 0;
    link.linkStatus = 0;
    link.iScanStep = kVersionStep;
    // Unlike beginConnect, this leaves firstPollPending and responseTicks alone, and the next read
    // is the version step itself, without moving on first.
    link.readCurrentStepNext = true;
}

std::uint16_t timeoutTrigger(LinkState& link, serial::ComPort& port) {
    // The trigger is created on the first call only; later calls, across reconnects, return the
    // same handle.
    if (!link.hasTimeoutTrigger) {
        link.timeoutTrigger = port.CreateTimeoutTimer();
        link.hasTimeoutTrigger = true;
    }
    return link.timeoutTrigger;
}

bool takeCloseReset(LinkState& link) {
    // Read and cleared together, so one close reports the reset only once.
    const bool pending = link.closeResetPending;
    link.closeResetPending = false;
    return pending;
}

void forgetControllerModel(LinkState& link) {
    link.programNotFound = false;
    link.channelCount = kMaxChannels;
    link.channelVariant = false;
}

void markProgramNotFound(LinkState& link) {
    link.programNotFound = true;
}

void markChannelVariant(LinkState& link, bool variant) {
    link.channelVariant = variant;
}

void countModelChannels(LinkState& link) {
    // Example: not found together with the variant gives 3, not found alone gives 4, and the
    // variant alone gives 6. Neither leaves the count where it was, which is 8 after
    // forgetControllerModel.
    if (link.programNotFound)
        link.channelCount = link.channelVariant ? 3 : 4;
    else if (link.channelVariant)
        link.channelCount = 6;
}

void requestParameterPass(LinkState& link) {
    link.refreshPass = true;
}

void requestFullScan(LinkState& link) {
    link.fullScan = true;
}

void queueWrite(LinkState& link, std::uint16_t address, std::uint16_t value) {
    link.writes.add({address, value});
    link.writePending = true;
}

void queueKeyedWrite(LinkState& link, std::uint16_t address, std::uint16_t value) {
    queueWrite(link, address, value);
    // Raises the flag that the pair's first write also uses, without making a pair active.
    link.pairFirstPending = true;
}

void queuePairWrite(LinkState& link, PendingWrite first, PendingWrite second) {
    // There is one first and one second slot, so a new pair replaces one not yet sent; its writes
    // are kept beside the queue, not in it.
    link.pairWriteActive = true;
    link.pairFirstPending = true;
    link.pairFirstAddress = first.address;
    link.pairFirstValue = first.value;
    link.pairSecondAddress = second.address;
    link.pairSecondValue = second.value;
    link.writePending = true;
}

void queueSettingsWord(LinkState& link, std::uint16_t word) {
    link.settingsWord = word;
    link.settingsWordPending = true;
    link.writePending = true;
}

void dropUnsentWrites(LinkState& link) {
    link.writes.clear();
    // An upload under way is not stopped here; only its flag keeps it going.
    link.settingsWordPending = false;
    link.pairWriteActive = false;
    link.pairFirstPending = false;
    link.writePending = false;
}

void startProgramRead(LinkState& link) {
    link.programReadActive = true;
    link.programBlocksRead = 0;
    link.programTries = 0;
    link.iScanStep = kFirstProgramStep - 1;
}

void startProgramWrite(LinkState& link) {
    link.programWriteActive = true;
    link.writePending = true;
    link.programWritePos = 0;
    link.programTries = 0;
}

void stopProgramTransfer(LinkState& link, ProgramTransfer transfer) {
    link.programTries = 0;
    if (transfer == ProgramTransfer::Write) {
        link.programWriteActive = false;
        link.programWritePos = 0;
        // Recomputed after the upload's flag is cleared, so edits, a pair or a settings word still
        // waiting keep writePending raised.
        link.writePending = writesWaiting(link);
    } else {
        link.programReadActive = false;
        link.programBlocksRead = 0;
    }
}

void enterTuneMode(LinkState& link) {
    link.tuneMode = true;
}

void holdFullScanForTune(LinkState& link) {
    link.tuneKeepsFullScan = true;
}

void releaseFullScanForTune(LinkState& link) {
    link.tuneKeepsFullScan = false;
}

void addJob(LinkState& link, LinkJob job) {
    link.jobs.add(std::move(job));
}

void failAllJobs(LinkState& link) {
    link.jobs.failAll();
}

} // namespace qlx8::modbus
