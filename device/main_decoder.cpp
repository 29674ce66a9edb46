/*
 * Decodes each function 03 answer of the scan by its step number: steps 0 to 6 go to decodeStatus
 * and steps 12 to 48 go to decodeParameters. Each handler writes texts, gauge positions, lamps,
 * combo indexes and button selections to the ControlSurface, and keeps per-channel values in
 * DeviceState. The per-channel loops use the link's channel count clamped to kMaxChannels. The
 * present-value step also sets the link's four- and six-channel flags, which later steps read to
 * show or hide the alarm 2, CT and channel 5..8 controls. Alternate cycles of steps 1 and 5 store
 * rotating program values, which programDisplay turns into text.
 */
#include "device/main_decoder.h"

#include "device/control_names.h"
#include "device/display_colours.h"
#include "device/panels.h"
#include "device/shown_values.h"
#include "device/value_format.h"
#include "modbus/link_operations.h"

#include <algorithm>

namespace qlx8::device {

namespace {

// Parameter steps run from 12 to 48 inclusive, so decode drops steps 7 to 11.
constexpr int kFirstParameterStep = 12;
constexpr int kLastParameterStep = 48;
constexpr int kLastStatusStep = 6;
// Upper bound of an output gauge position, the same 1000 the form gives each CHnOut gauge as its
// maximum.
constexpr int kGaugeMaximum = 1000;
// Decimal places passed to formatValue for values shown with one decimal.
constexpr int kOneDecimal = 1;

// Scan steps of the status and parameter blocks that need more than "show the value".
enum Step : int {
    PresentValues = 0,
    SetValuesOrPattern = 1,
    Output1Bars = 2,
    Output2Bars = 3,
    StatusBitsOrCt = 4,
    RereadOrProgram = 5,
    OperationLevel = 6,
    // Steps 12 to 15 map in order to button groups 1 to 4, through step - RunModes + 1.
    RunModes = 12,
    OutputModes2 = 15,
    InputTypes = 16,
    DeadBand = 29,
    StartPatterns = 33,
    StartSteps = 34,
    AlarmModes = 35,
    AlarmHighs = 36,
    AlarmLows = 37,
    AlarmDelays = 38,
    AutoTunes = 41,
    SetValues = 42,
    AutoSync = 46,
    DisableMask = 48,
};

// Which value of a running program the alternate reads of steps 1 and 5 bring, by rotation.
enum class Rotation { First = 0, Second = 1, Third = 2 };

// Channels and entries are numbered from 1, so entry n is word n - 1 of the answer, and n must be
// at least 1.
std::uint16_t word(const modbus::RegisterWords& words, int n) {
    return words[static_cast<std::size_t>(n - 1)];
}

// A negative count gives 0, which makes every per-channel loop do nothing; counts above
// kMaxChannels are capped.
int channelsOf(const modbus::LinkState& link) {
    return std::clamp(link.channelCount, 0, kMaxChannels);
}

// Pads 0..9 with a leading zero: 7 gives "07" and 42 gives "42".
std::string twoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

// Status and parameter steps are told apart by the step number alone; any other step returns
// without touching the link or the surface.
void MainDecoder::decode(int step, modbus::LinkState& link, const modbus::RegisterWords& words, int count) {
    (void)count; // older words beyond the answer stay in the buffer and are used as they are
    if (step >= 0 && step <= kLastStatusStep)
        decodeStatus(step, link, words);
    else if (step >= kFirstParameterStep && step <= kLastParameterStep)
        decodeParameters(step, link, words);
}

void MainDecoder::blinkLamps(int blinkCounter, int channelCount) {
    // Negative odd counts also light the lamps, since -3 % 2 is -1.
    const bool lit = blinkCounter % 2 != 0;
    for (int n = 1; n <= std::min(channelCount, kMaxChannels); ++n) {
        const std::string lamp = numbered("ATLED", n);
        // A lamp that is not current stands still: blinking would say the channel tunes now.
        if (surface_.enabled(lamp))
            surface_.setVisible(lamp, state_.channel(n).autoTuneLamp && lit);
    }
}

void MainDecoder::decodeStatus(int step, modbus::LinkState& link, const modbus::RegisterWords& words) {
    // Runs before channelsOf reads link.channelCount, so whatever it sets on the link already
    // applies to this step's loops.
    modbus::countModelChannels(link);
    const int channels = channelsOf(link);
    switch (step) {
    case PresentValues:
        showPresentValues(link, words);
        break;
    case SetValuesOrPattern:
        if (link.alternateCycle) {
            storeAlternate(step, link, words);
            break;
        }
        // Channels in program display keep the program text written in step 5 instead of the plain
        // set value.
        for (int n = 1; n <= channels; ++n) {
            if (!state_.channel(n).programDisplay)
                showValue(status_.setValue[n - 1], formatValue(word(words, n), kOneDecimal));
        }
        break;
    case Output1Bars:
    case Output2Bars:
        // Gauges of all kMaxChannels rows are written whatever the channel count, and a reading of
        // 1234 is shown as 1000.
        for (int n = 1; n <= kMaxChannels; ++n) {
            const ControlHandle bar = (step == Output1Bars ? status_.output1Bar : status_.output2Bar)[n - 1];
            surface_.setPosition(bar, std::min<int>(word(words, n), kGaugeMaximum));
            markCurrent(surface_, bar);
        }
        break;
    case StatusBitsOrCt:
        // The plain cycle brings status bits; the alternate cycle brings the CT currents of the
        // first kCtAlarmEntries channels.
        if (!link.alternateCycle) {
            showStatusBits(link, words);
            break;
        }
        for (int n = 1; n <= kCtAlarmEntries; ++n)
            showValue(status_.ctCurrent[n - 1], formatValue(word(words, n), kOneDecimal));
        break;
    case RereadOrProgram:
        // The plain cycle's re-read request is the scan schedule's to act on.
        if (!link.alternateCycle)
            break;
        // Word 1 is read as the temperature unit only at access level 0 and in the second
        // rotation, the rotation in which storeAlternate keeps nothing for step 5.
        if (link.accessLevel == 0 && static_cast<Rotation>(link.alternatePhase) == Rotation::Second)
            showUnit(word(words, 1));
        // Stored before the loop below, so each program display uses this answer's values.
        storeAlternate(step, link, words);
        for (int n = 1; n <= channels; ++n) {
            if (state_.channel(n).programDisplay)
                showValue(status_.setValue[n - 1], programDisplay(n));
        }
        break;
    case OperationLevel: {
        // The panels are rebuilt only when the level changes, not on every read.
        const int level = normalisedLevel(word(words, 1));
        if (level != state_.displayLevel)
            Panels(surface_, state_, link).applyLevel(level);
        break;
    }
    default:
        break;
    }
}

void MainDecoder::showPresentValues(modbus::LinkState& link, const modbus::RegisterWords& words) {
    for (int n = 1; n <= channelsOf(link); ++n) {
        const std::uint16_t value = word(words, n);
        // Channels are scanned in ascending order, so a "Not found" on channels 5 to 7 is already
        // flagged on the link when channel 8 reaches detectFromChannel8.
        if (value == kNotFoundCode)
            modbus::markProgramNotFound(link);
        if (pvErrorText(value) && n == kMaxChannels)
            detectFromChannel8(link, value);
        showValue(status_.presentValue[n - 1], presentValueText(value));
    }
}

// Channel 8 reporting an error tells the smaller models apart: 0x8007 is a six-channel
// controller, and together with "Not found" on channels 5..8 a three-channel one.
void MainDecoder::detectFromChannel8(modbus::LinkState& link, std::uint16_t value) {
    Panels panels(surface_, state_, link);
    // The six-channel flag is set from this value alone, and a six-channel controller loses rows 7
    // and 8.
    modbus::markChannelVariant(link, value == kSixChannelCode);
    if (link.channelVariant) {
        panels.hideChannel(7);
        panels.hideChannel(8);
    }
    // The rest of the hiding needs the "Not found" flag, which showPresentValues sets on this pass
    // or an earlier one.
    if (!link.programNotFound)
        return;
    // With both flags set, row 4 is hidden as a whole; its present value, enable button and label
    // are then shown again while its alarm 2 controls stay hidden.
    if (link.channelVariant) {
        panels.hideChannel(4);
        for (const char* control : {"PSVPL4", "Ch4EnPL", "CH4Lb"})
            surface_.setVisible(control, true);
        for (const char* control : {"ALM2Mode4", "ALM2Hi4", "ALM2Lo4"})
            surface_.setVisible(control, false);
    }
    // Output gauges of channels 5 to 8 are hidden whenever "Not found" was answered.
    for (int n = 5; n <= kMaxChannels; ++n) {
        surface_.setVisible(numbered("CH", n, "Out1"), false);
        surface_.setVisible(numbered("CH", n, "Out2"), false);
    }
}

void MainDecoder::showStatusBits(modbus::LinkState& link, const modbus::RegisterWords& words) {
    // Four-channel controllers also report alarm 2 of each channel.
    const bool alarm2 = link.programNotFound;
    for (int n = 1; n <= channelsOf(link); ++n) {
        const std::uint16_t bits = word(words, n);
        const bool tuning = hasStatusBit(bits, StatusBit::AutoTuneRunning);
        ChannelStore& channel = state_.channel(n);
        // A change of the tuning bit asks the link for a parameter pass and updates the stored
        // lamp state that blinkLamps reads.
        if (tuning != channel.autoTuneLamp) {
            modbus::requestParameterPass(link);
            channel.autoTuneLamp = tuning;
        }
        markCurrent(surface_, status_.autoTuneLamp[n - 1]);
        showLamp(status_.output1Lamp[n - 1], hasStatusBit(bits, StatusBit::Output1On));
        showLamp(status_.output2Lamp[n - 1], hasStatusBit(bits, StatusBit::Output2On));
        showLamp(status_.alarm1Lamp[n - 1], hasStatusBit(bits, StatusBit::Alarm1));
        // Alarm 2 lamps exist only for entries 1..kCtAlarmEntries and are written only while the
        // four-channel flag is set.
        if (alarm2 && n <= kCtAlarmEntries)
            showLamp(status_.alarm2Lamp[n - 1], hasStatusBit(bits, StatusBit::Alarm2));
    }
}

// The alternate reads of steps 1 and 5 bring, in turn, pattern and step, the program's set
// value (step 1 only) and the remaining time.
void MainDecoder::storeAlternate(int step, const modbus::LinkState& link,
                                 const modbus::RegisterWords& words) {
    // The same rotation applies to every channel of the answer.
    const auto rotation = static_cast<Rotation>(link.alternatePhase);
    for (int n = 1; n <= channelsOf(link); ++n) {
        ChannelStore& channel = state_.channel(n);
        const std::uint16_t value = word(words, n);
        switch (rotation) {
        case Rotation::First:
            (step == SetValuesOrPattern ? channel.runningPattern : channel.runningStep) = value;
            break;
        // Step 5 has nothing to store in the second rotation, because decodeStatus reads its word
        // 1 as the unit instead.
        case Rotation::Second:
            if (step == SetValuesOrPattern)
                channel.programSetValue = value;
            break;
        case Rotation::Third:
            (step == SetValuesOrPattern ? channel.remainingSeconds : channel.remainingMinutes) = value;
            break;
        }
    }
}

void MainDecoder::showUnit(std::uint16_t value) {
    // Nonzero means Celsius, matching the tags 1 and 0 of the DEGC and DEGF buttons; the selected
    // unit turns blue and the other grey.
    const bool celsius = value != 0;
    surface_.setColor("DEGC", celsius ? kBlue : kGrey);
    surface_.setColor("DEGF", celsius ? kGrey : kBlue);
    markCurrent(surface_, "DEGC");
    markCurrent(surface_, "DEGF");
}

std::string MainDecoder::programDisplay(int n) const {
    const ChannelStore& channel = state_.channel(n);
    const std::string pattern = std::to_string(channel.runningPattern);
    const std::string step = std::to_string(channel.runningStep);
    // Pattern-step example: pattern 3, step 5 and a runState of 1 give " 3 - 05", while a runState
    // of 3 gives "HOLD-35".
    switch (channel.programDisplayMode) {
    case ProgramDisplayMode::PatternStep:
        switch (channel.runState) {
        case 2:
            return "END-" + pattern + step;
        case 3:
            return "HOLD-" + pattern + step;
        case kRunModeShownAsStop:
            return "STOP-" + pattern + step;
        default:
            return " " + pattern + " - 0" + step;
        }
    case ProgramDisplayMode::SetValue:
        return formatValue(channel.programSetValue, kOneDecimal);
    case ProgramDisplayMode::TimeLeft: {
        // Hours come from the minutes word, and minutes and seconds from the seconds word: 130
        // minutes and 3725 seconds give 2, then 125 % 60, so the text is "2:02:05".
        const int hours = channel.remainingMinutes / 60;
        const int secondsInHour = channel.remainingSeconds % 3600;
        return std::to_string(hours) + ":" + twoDigits(secondsInHour / 60) + ":" +
               twoDigits(secondsInHour % 60);
    }
    }
    // Any other mode value gives an empty text.
    return {};
}

void MainDecoder::decodeParameters(int step, modbus::LinkState& link, const modbus::RegisterWords& words) {
    Panels panels(surface_, state_, link);
    const int channels = channelsOf(link);
    // Run modes, control method and output modes are button groups: the group is step - 11 and the
    // selection is value + 1, so a run mode of 0 selects the first button, STOP.
    if (step >= RunModes && step <= OutputModes2) {
        for (int n = 1; n <= channels; ++n) {
            std::uint16_t value = word(words, n);
            if (step == RunModes) {
                state_.channel(n).runState = value;
                // runState keeps the raw code for programDisplay; only the button shown maps
                // kRunModeShownAsStop to STOP.
                if (value == kRunModeShownAsStop)
                    value = 0;
            }
            panels.selectButton(static_cast<ButtonGroup>(step - RunModes + 1), n, value + 1);
        }
    } else if (step == InputTypes) {
        // A type code at or beyond kInputTypes.size() leaves the combo with no selection.
        for (int n = 1; n <= channels; ++n)
            selectItem(numbered("Input", n), word(words, n), kInputTypes.size());
    } else if (step == AlarmModes) {
        showAlarmModes(link, words);
    } else if (step == AlarmHighs || step == AlarmLows || step == AlarmDelays) {
        showAlarmValues(step, link, words);
    } else if (step == AutoTunes) {
        for (int n = 1; n <= channels; ++n) {
            // The control panel's AT button and the level panel's are both refreshed.
            state_.channel(n).autoTuneState = word(words, n);
            panels.showAutoTune(n, word(words, n) != 0);
            markCurrent(surface_, numbered("AT", n));
            markCurrent(surface_, numbered("LevelAT", n));
        }
    } else if (step == AutoSync) {
        showAutoSync(word(words, 1));
    } else if (step == DisableMask) {
        showDisableMask(word(words, 1));
    } else if (const auto block = blockForScanStep(step); block && block->fieldCode != 0) {
        for (int n = 1; n <= channels; ++n) {
            const std::string text = formatValue(word(words, n), block->decimals);
            showField(numbered(block->control, n), text);
            // The dead band is mirrored into the on/off hysteresis panel and the set value into
            // the level panel, since each of those has a second edit box for it.
            if (step == DeadBand)
                showField(numbered("ON_OFF_DEAD", n), text);
            if (step == SetValues)
                showField(numbered("LevelInputSV", n), text);
        }
        // Start pattern and start step are also handed to the hook as the first kMaxChannels
        // words, with the flag true for steps.
        if ((step == StartPatterns || step == StartSteps) && hooks_.programStartRead) {
            std::array<std::uint16_t, kMaxChannels> starts{};
            std::copy_n(words.begin(), kMaxChannels, starts.begin());
            hooks_.programStartRead(step == StartSteps, starts);
        }
    }
    // Runs after every parameter step, including steps with no block: the channel 5..8 rows show
    // unless "Not found" was answered.
    panels.showChannels5To8(!link.programNotFound);
}

void MainDecoder::showAlarmModes(const modbus::LinkState& link, const modbus::RegisterWords& words) {
    const int channels = channelsOf(link);
    // CT flags cover entries 1..kCtAlarmEntries, come from alarm 1's mode words, and are kept in
    // state for showAlarmValues.
    for (int n = 1; n <= kCtAlarmEntries; ++n) {
        // A three-channel controller has no channel 4 to measure a CT current on.
        const bool ct = word(words, n) == kCtAlarmMode && !(channels == 3 && n == kCtAlarmEntries);
        state_.ctAlarm[static_cast<std::size_t>(n - 1)] = ct;
        surface_.setVisible(numbered("CTPL", n), ct);
    }
    // The item count of entry 1's list bounds the index of every alarm 1 and alarm 2 combo.
    const std::size_t items = alarmModeItems(1).size();
    for (int n = 1; n <= channels; ++n) {
        selectItem(numbered("ALM1Mode", n), word(words, n), items);
        // Alarm 2 modes follow alarm 1's in the answer, at word n + kCtAlarmEntries, and are shown
        // only for four-channel controllers.
        if (link.programNotFound && n <= kCtAlarmEntries)
            selectItem(numbered("ALM2Mode", n), word(words, n + kCtAlarmEntries), items);
    }
}

void MainDecoder::showAlarmValues(int step, const modbus::LinkState& link,
                                  const modbus::RegisterWords& words) {
    const bool high = step == AlarmHighs;
    // Example: AlarmLows gives the names ALM1Lo1 and so on with one decimal; AlarmDelays gives
    // ALM1DLY1 and so on with no decimals.
    const char* suffix = step == AlarmDelays ? "DLY" : high ? "Hi" : "Lo";
    const int decimals = step == AlarmDelays ? 0 : kOneDecimal;
    // Delays have no CT field. High and low limits of CT-alarm channels reuse words
    // 1..kCtAlarmEntries, which alarm 1 of those channels also shows.
    if (step != AlarmDelays) {
        for (int n = 1; n <= kCtAlarmEntries; ++n) {
            if (state_.ctAlarm[static_cast<std::size_t>(n - 1)])
                showField(numbered("ALM", n, high ? "CTHi" : "CTLo"),
                          formatValue(word(words, n), kOneDecimal));
        }
    }
    for (int n = 1; n <= channelsOf(link); ++n) {
        showField(std::string("ALM1") + suffix + std::to_string(n), formatValue(word(words, n), decimals));
        if (link.programNotFound && n <= kCtAlarmEntries)
            showField(std::string("ALM2") + suffix + std::to_string(n),
                      formatValue(word(words, n + kCtAlarmEntries), decimals));
    }
}

void MainDecoder::showDisableMask(std::uint16_t mask) {
    state_.disableMask = mask;
    for (int n = 1; n <= kMaxChannels; ++n) {
        // Bit n - 1 set disables channel n: mask 0x0005 greys the buttons of channels 1 and 3,
        // whose tags in the form are n - 1.
        const bool disabled = (mask >> (n - 1) & 1) != 0;
        const std::string name = numbered("Ch", n, "EnPL");
        surface_.setColor(name, disabled ? kGrey : kGreen);
        surface_.setFontColor(name, disabled ? kSilver : kWhite);
        markCurrent(surface_, name);
    }
}

void MainDecoder::showAutoSync(std::uint16_t value) {
    // The hook fires only on a change to 0 or 1. Other values are stored without a call, so a
    // later change back to 0 or 1 is still reported.
    const bool changed = state_.autoSync != value;
    state_.autoSync = value;
    if (changed && (value == 0 || value == 1) && hooks_.autoSyncRead)
        hooks_.autoSyncRead(value == 1);
}

void MainDecoder::showValue(ControlHandle control, const std::string& text) {
    surface_.setText(control, text);
    markCurrent(surface_, control);
}

void MainDecoder::showLamp(ControlHandle control, bool lit) {
    surface_.setVisible(control, lit);
    markCurrent(surface_, control);
}

void MainDecoder::showField(const std::string& name, const std::string& text) {
    const std::string key = controlKey(name);
    // The read text is kept under the control's key even when the box is not updated, so it is
    // there to restore.
    state_.readTexts[key] = text;
    markCurrent(surface_, name);
    // A false result stops here and keeps any refused-entry mark.
    if (!showReadText(surface_, name, text))
        return;
    auto& refused = state_.refusedEntries;
    // Only one refused mark for the key is removed per read.
    const auto it = std::ranges::find(refused, key);
    if (it != refused.end()) {
        refused.erase(it);
        surface_.setColor(name, kWhite);
    }
}

void MainDecoder::selectItem(const std::string& name, std::uint16_t value, std::size_t items) {
    // Out-of-range codes clear the selection with index -1 rather than picking a wrong item.
    surface_.setItemIndex(name, value < items ? static_cast<int>(value) : -1);
    markCurrent(surface_, name);
}

} // namespace qlx8::device
