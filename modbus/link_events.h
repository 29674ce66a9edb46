#pragma once

#include "modbus/frame_codec.h"

#include <array>
#include <cstdint>
#include <string>

namespace qlx8::modbus {

struct LinkState;

using RegisterWords = std::array<std::uint16_t, kMaxRegisterValues>;

enum class LampColor { Grey, Green, Red };

// Why a program read or upload stopped before it was complete.
enum class ProgramTransfer { Read, Write };
enum class TransferFailure { Refused, NoAnswer, LinkClosed, ControllerSwitched };

// What the link reports to the windows. The engine and the scan schedule
// call these on the user-interface thread; every default does nothing, so a
// test overrides only what it watches.
class LinkEvents {
public:
    virtual ~LinkEvents() = default;

    // A function 03 answer for `step`. `words` is the whole register buffer:
    // the first `count` words are this answer's, the rest keep older values.
    // Called before the schedule applies its own flags for the step, so the
    // decoder sees the alternate-cycle state the request was made in; it may
    // lower link.channelCount and raise link.refreshPass.
    virtual void decode(int /*step*/, LinkState& /*link*/, const RegisterWords& /*words*/, int /*count*/) {}
    // The firmware version text of the version step, e.g. "2.20".
    virtual void showVersion(const std::string& /*text*/) {}
    // The hidden diagnostic line ("Read iScanStep = 5", "Timeout error...").
    virtual void showDiagnostic(const std::string& /*line*/) {}
    virtual void setConnectionLamp(LampColor /*color*/) {}
    // Timer1 tick while connected or not: the auto-tune lamps blink with it.
    virtual void blinkLamps(int /*blinkCounter*/, int /*channelCount*/) {}
    // Program transfer progress in percent (0..100); done when it ended.
    virtual void programReadProgress(int /*percent*/) {}
    virtual void programReadComplete() {}
    virtual void programWriteProgress(int /*percent*/, bool /*done*/) {}
    // A program read or upload stopped unfinished: `position` is the read's scan step (62..80)
    // or the upload position (0..151) it stopped at. The editor's table keeps what it had.
    virtual void programTransferFailed(ProgramTransfer /*transfer*/, int /*position*/,
                                       TransferFailure /*why*/) {}
    // The controller echoed the settings word: apply the new settings, then the link disconnects.
    virtual void settingsWordAcknowledged() {}
    // The controller echoed a tune-screen write of `value` to `address`.
    virtual void tuneWriteAcknowledged(std::uint16_t /*address*/, std::uint16_t /*value*/) {}
    // The controller refused a tune-screen write to `address`.
    virtual void tuneWriteRefused(std::uint16_t /*address*/) {}
    // A settings close or a tune command asks the link to disconnect.
    virtual void requestDisconnect() {}
    // Timer2: the pause after an ASCII time-out.
    virtual void startTimeoutPause() {}
};

} // namespace qlx8::modbus
