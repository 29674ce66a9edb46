#pragma once

#include "modbus/link_events.h"
#include "modbus/link_jobs.h"
#include "modbus/link_state.h"
#include "serial/com_port.h"

#include <cstdint>

namespace qlx8::modbus {

// Every way the layers above the link steer the scan. They may read LinkState's fields; they
// change them only through these operations, so what can move the scan is listed here.

// --- Connecting ---

// A new link starts with a whole pass over every step, from the firmware version, with the
// connect-time answer time-out; its first request goes out on the next Timer1 tick. What the
// last link left of passes, secret reads and program reads is forgotten.
void beginConnect(LinkState& link);
// The port opened: the scan may send.
void linkOpened(LinkState& link);
// The link ends: nothing is sent, and no answer is awaited or line drained any more, so whatever
// comes now belongs to no request of the next connection.
void endLink(LinkState& link);
// The port's answer time-out trigger: created once, the port keeps it across close and reopen.
std::uint16_t timeoutTrigger(LinkState& link, serial::ComPort& port);
// Whether the port's close was the one the echoed settings word asked for (the display is reset
// then); answers once.
bool takeCloseReset(LinkState& link);
// Connect forgets the model decoding learnt: eight channels until the present values say less.
void forgetControllerModel(LinkState& link);

// The user chose another controller on the open line (the station the requests go to has changed
// already). Nothing pending for the old one may reach the new one: jobs that follow the scan's
// station end with ControllerSwitched, the writes are dropped (what they were is read before, as
// for dropUnsentWrites, and program transfers are stopped by the caller, who reports them). The
// model is forgotten and the scan reads a whole pass from the firmware version, as after Connect,
// without a new connection: the line stays as it is, and an answer still on its way from the old
// controller is the engine's to drop.
void switchController(LinkState& link);

// --- What decoding learnt ---

// A present value read "Not found": a model without the program function (four or three channels).
void markProgramNotFound(LinkState& link);
// Channel 8's error code told whether this is the smaller variant (six, or three, channels).
void markChannelVariant(LinkState& link, bool variant);
// The channel count follows what the two marks above say of the model.
void countModelChannels(LinkState& link);
// The parameter steps are read once more (a new level, a channel's tuning changed, values to be
// made current again).
void requestParameterPass(LinkState& link);
// The scan reads every step, the tune steps included, until the pass ends.
void requestFullScan(LinkState& link);

// --- Writes ---

// Queues an edit's single-register write; it goes out before the next read.
void queueWrite(LinkState& link, std::uint16_t address, std::uint16_t value);
// A write of the tune window: the calibration key goes out first.
void queueKeyedWrite(LinkState& link, std::uint16_t address, std::uint16_t value);
// Starts a write pair (an index register, then a code register): the second goes out right after
// the first's echo, ahead of queued edits, and its echo asks for the secret codes to be read.
void queuePairWrite(LinkState& link, PendingWrite first, PendingWrite second);
// Queues the settings word; its echo closes the link.
void queueSettingsWord(LinkState& link, std::uint16_t word);
// Drops every write the controller has not confirmed (queued edits, a pair, the settings word,
// the key of a keyed write), so that none goes out later on its own. What they were is read from
// the link before.
void dropUnsentWrites(LinkState& link);

// --- Program transfers ---

// "Read Setting": the scan moves to the program's first block and gathers every block.
void startProgramRead(LinkState& link);
// "Write": the program table is uploaded word by word, ahead of the reads.
void startProgramWrite(LinkState& link);
// Ends a program read or upload before it is complete (a failure, or the link closed).
void stopProgramTransfer(LinkState& link, ProgramTransfer transfer);

// --- The tune window ---

// The tune window was shown: a keyed write's key goes out ahead of it, and an echoed write has
// the tune steps read again instead of a parameter pass.
void enterTuneMode(LinkState& link);
// A tune command was sent: the tune steps are read every cycle until it reports done.
void holdFullScanForTune(LinkState& link);
// The tune command is done, or the window closed: the full scan ends with its pass.
void releaseFullScanForTune(LinkState& link);

// --- Jobs ---

// A read or write carried between scan steps; it ends with one call of its `done`.
void addJob(LinkState& link, LinkJob job);
// Ends every waiting job with LinkClosed.
void failAllJobs(LinkState& link);

} // namespace qlx8::modbus
