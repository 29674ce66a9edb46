#pragma once

#include "device/register_map.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qlx8::device {

// What the program display of a PRG channel shows in its SV field.
enum class ProgramDisplayMode { PatternStep = 0, SetValue = 1, TimeLeft = 2 };
inline constexpr int kProgramDisplayModes = 3;

// The last words read for one channel, kept until overwritten (disconnecting keeps them).
struct ChannelStore {
    std::uint16_t runState = 0;      // raw run-mode word, before 5 is shown as STOP
    std::uint16_t autoTuneState = 0; // non-zero: auto-tuning
    bool autoTuneLamp = false;       // bit 7 of the status word: ATLED blinks
    bool programDisplay = false;     // control method PRG: SV shows the running program
    ProgramDisplayMode programDisplayMode = ProgramDisplayMode::PatternStep;
    std::uint16_t runningPattern = 0;
    std::uint16_t runningStep = 0;
    std::uint16_t programSetValue = 0;
    std::uint16_t remainingSeconds = 0;
    std::uint16_t remainingMinutes = 0;
};

// Which buttons show a channel's run mode: those of the operation panel or of the level panel.
enum class RunButtons { Operation, Level };

inline constexpr int kButtonGroupCount = 4;

// The display side of the controller's state that decoding keeps and the edit handlers read.
// The four- and six-channel flags live in the link (programNotFound, channelVariant), because
// connecting clears them together with the channel count.
struct DeviceState {
    std::array<ChannelStore, kMaxChannels> channels{};
    // Alarm 1 of channels 1..4 is a CT alarm: the channel's CT panel is shown.
    std::array<bool, kCtAlarmEntries> ctAlarm{};
    // Selected number per button group and channel (1 = first button), as last shown.
    std::array<std::array<int, kMaxChannels>, kButtonGroupCount> selected = [] {
        std::array<std::array<int, kMaxChannels>, kButtonGroupCount> start{};
        for (auto& group : start)
            group.fill(1);
        return start;
    }();
    std::array<RunButtons, kMaxChannels> runButtons{};
    // The operation level the panels are laid out for, 0..4.
    int displayLevel = 0;
    // Bit c - 1 set: channel c is disabled.
    std::uint16_t disableMask = 0;
    // The controller's "Communication Protocol Auto Synchronize" setting, once read.
    std::optional<std::uint16_t> autoSync;
    // Edit boxes marked as holding a refused entry, until a read or a valid entry replaces it.
    std::vector<std::string> refusedEntries;
    // The text each edit box last showed from the controller, by control key.
    std::map<std::string, std::string, std::less<>> readTexts;

    ChannelStore& channel(int n) { return channels[static_cast<std::size_t>(n - 1)]; }
    const ChannelStore& channel(int n) const { return channels[static_cast<std::size_t>(n - 1)]; }
    int& selection(ButtonGroup group, int n) {
        return selected[static_cast<std::size_t>(group) - 1][static_cast<std::size_t>(n - 1)];
    }
};

} // namespace qlx8::device
