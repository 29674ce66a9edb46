#include "modbus/scan_schedule.h"

#include "modbus/scan_steps.h"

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
        if (!word)
            return std::nullopt;
        return writeOf(word->registerAddress, word->value, WriteKind::ProgramWord,
                       "Write iScanStep = " + std::to_string(link_.programWritePos + 1));
    }
    const std::string diagnostic = "Write iScanStep = " + std::to_string(link_.iScanStep);
    if (link_.settingsWordPending)
        return writeOf(kSettingsWordRegister, link_.settingsWord, WriteKind::SettingsWord, diagnostic);
    if (link_.pairWriteActive && link_.pairFirstPending)
        return writeOf(link_.pairFirstAddress, link_.pairFirstValue, WriteKind::PairFirst, diagnostic);
    if (link_.pairWriteActive)
        return writeOf(link_.pairSecondAddress, link_.pairSecondValue, WriteKind::PairSecond, diagnostic);
    if (link_.tuneMode && link_.pairFirstPending)
        return writeOf(kTuneUnlockRegister, kTuneUnlockValue, WriteKind::TuneUnlock, diagnostic);
    const std::optional<PendingWrite> front = link_.writes.front();
    if (!front)
        return std::nullopt;
    if (!link_.tuneMode)
        link_.refreshPass = true;
    link_.writes.markFrontSent();
    return writeOf(front->address, front->value, WriteKind::Queued, diagnostic);
}

void ScanSchedule::advanceReadStep() {
    int step = link_.iScanStep + 1;
    if (step > kLastProgramStep)
        step = 0;
    if (!link_.programReadActive && step == kFirstProgramStep)
        step = 0;
    if (!link_.secretReadRequested && step == kFirstSecretStep)
        step = kFirstParameterStep;
    if (link_.accessLevel == 3 && step == kFirstParameterStep)
        step = 42;
    if (link_.accessLevel == 2 && step == kFirstParameterStep + 1)
        step = 41;
    if (link_.accessLevel > 1 && step == 43) {
        link_.refreshPass = false;
        link_.fullScan = false;
    }
    if (!link_.programReadActive && !link_.fullScan) {
        const int cut = link_.refreshPass ? kFirstTuneStep : kFirstParameterStep;
        if (step >= cut)
            step = 0;
    }
    link_.iScanStep = step;
}

} // namespace qlx8::modbus
