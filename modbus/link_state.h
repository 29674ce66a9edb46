#pragma once

#include "modbus/background_share.h"
#include "modbus/frame_codec.h"
#include "modbus/line_discipline.h"
#include "modbus/link_jobs.h"
#include "modbus/write_queue.h"
#include "model/program_data.h"

#include <array>
#include <cstdint>
#include <string>

namespace qlx8::modbus {

inline constexpr int kMaxChannels = 8;

// The flags, counters and buffers that connecting, the transaction engine and
// the scan schedule share. Owned by the main window, touched on the
// user-interface thread only. Outside the link they change only through the
// operations of link_operations.h.
struct LinkState {
    // Connection.
    bool connected = false;
    bool firstPollPending = false;  // the next Timer1 tick sends the first request
    bool closeResetPending = false; // the port-close event resets the display (settings close)
    bool programNotFound = false;   // the controller answered "Not found"
    bool channelVariant = false;    // decoding may lower the channel count

    // Transaction engine.
    LineState line; // the request in flight, what came for it, what the line has shown
    std::uint16_t responseTicks = 18;
    std::uint16_t timeoutTrigger = 0;
    bool hasTimeoutTrigger = false; // the trigger is created once and reused by every connect
    int linkStatus = 0;             // 0 answered; 14 the last ASCII transaction timed out
    int blinkCounter = 0;
    std::array<std::uint16_t, kMaxRegisterValues> registerValues{};

    // Scan schedule.
    int iScanStep = 0;
    // The next read is the current step's, without moving on: another controller was chosen and
    // its pass starts at the firmware version.
    bool readCurrentStepNext = false;
    int channelCount = kMaxChannels;
    bool refreshPass = false;
    // A write went out after the parameter pass under way had read some of its steps: one more
    // whole pass must follow, so every field shows what the controller holds after the write.
    bool writtenDuringPass = false;
    // Times in a row the parameter read under way was lost (no answer, bad frame).
    int parameterReadTries = 0;
    bool fullScan = false;
    bool secretReadRequested = false;
    bool programReadActive = false;
    int accessLevel = 0;
    bool alternateCycle = false;
    int alternatePhase = 0;

    // Writes.
    bool writePending = false;
    WriteQueue writes; // ordinary single-register edits, in the order made
    bool pairWriteActive = false;
    bool pairFirstPending = false;
    std::uint16_t pairFirstAddress = 0;
    std::uint16_t pairFirstValue = 0;
    std::uint16_t pairSecondAddress = 0;
    std::uint16_t pairSecondValue = 0;
    bool settingsWordPending = false;
    std::uint16_t settingsWord = 0;
    bool tuneMode = false;
    bool tuneKeepsFullScan = false; // the tune screen holds the full scan on past its last step
    bool programWriteActive = false;
    int programWritePos = 0;
    // Reads and writes asked of the scan (a settings backup, say): one goes out between scan steps.
    LinkJobs jobs;
    // How much of the line background jobs (an overview of the other controllers) may take.
    BackgroundShare backgroundShare;

    // Program transfers: the blocks of the read in progress are gathered here and reach the
    // editor's table only when all of them arrived; tries counts how often the current word or
    // block went unanswered in a row.
    model::ProgramData programIncoming;
    std::uint32_t programBlocksRead = 0;
    int programTries = 0;
};

// The parameter pass has read its last step: it ends, or starts again when a write went out
// while it was under way.
inline void endParameterPass(LinkState& link) {
    link.refreshPass = link.writtenDuringPass;
    link.writtenDuringPass = false;
}

// Whether a write is still to go out: a queued edit or a write flow under way.
// An echo of one write must not end the others.
inline bool writesWaiting(const LinkState& link) {
    return !link.writes.empty() || link.pairWriteActive || link.settingsWordPending ||
           link.programWriteActive;
}

// A program read or upload asks each word or block this often before it gives up.
inline constexpr int kProgramTries = 5;
// A lost parameter read is asked again this often before the scan moves on, so
// one lost frame does not leave a field showing an older value until the next pass.
inline constexpr int kParameterReadTries = 3;

} // namespace qlx8::modbus
