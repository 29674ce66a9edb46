/*
 * Drives the main window's look through a ControlSurface, which addresses each control by name,
 * and records what it shows in the shared DeviceState. Constant tables set the visibility: one row
 * per control method, one row per operation level, and name lists for per-channel and
 * lower-channel controls. initialiseDisplay sets the start colours. selectButton then shows a
 * button group's choice and passes a control-method choice, made 0-based, to applyMethodLayout.
 * applyLevel lays the window out for an operation level and sets state_.runButtons, which
 * runButton and selectButton read to pick a channel's run-mode buttons.
 */
#include "device/panels.h"

#include "device/control_names.h"
#include "device/display_colours.h"
#include "device/shown_values.h"
#include "modbus/link_operations.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace qlx8::device {

namespace {

// Operation levels run from 0 to kLevelCount - 1; normalisedLevel and the static_assert on
// kLevelLayouts both rely on this count.
inline constexpr int kLevelCount = 5;

// Which grouping panels a control method shows (PID, ONF, MAN, PRG in the order of their values).
struct MethodLayout {
    bool pid;
    bool cycleTime;
    bool outputAndTune;
    bool hysteresis;
    bool programDisplay; // also: the set value boxes are hidden
};

// Indexed by the 0-based control method, which is the button selection minus one. For example,
// ON-OFF (selection 2, row 1) shows only the hysteresis panel, and PROGRAM (row 3) shows PID,
// cycle time and the program display.
constexpr auto kMethodLayouts = std::to_array<MethodLayout>({
    {true, true, false, false, false},
    {false, false, false, true, false},
    {false, true, true, false, false},
    {true, true, false, false, true},
});

// The window's look for each operation level.
struct LevelLayout {
    std::string_view caption;
    bool parameterPanels; // ALMBox, CtrlBox, InputBox, OPBox
    bool levelBox;
    bool commSetup;
    bool extendedScan;
    bool levelRunButtons;              // run mode shown on the level panel's buttons
    // When empty, applyLevel leaves these controls as they are, so levels 0, 1 and 4 keep whatever
    // level 2 or 3 last set.
    std::optional<bool> levelControls; // LevelProgPL, LevelAT and LevelRUNLb shown or hidden
};

// Indexed by the normalised level. Only level 2 moves the run-mode buttons onto the level panel,
// and only levels 0 and 1 ask for a full scan.
constexpr auto kLevelLayouts = std::to_array<LevelLayout>({
    {"Level_0", true, false, true, true, false, std::nullopt},
    {"Level_1", true, false, false, true, false, std::nullopt},
    {"Level_2", false, true, false, false, true, true},
    {"Level_3", false, true, false, false, false, false},
    {"Level_4", false, false, false, false, false, std::nullopt},
});
static_assert(kLevelLayouts.size() == kLevelCount);

constexpr auto kParameterPanels = std::to_array<std::string_view>({"ALMBox", "CtrlBox", "InputBox", "OPBox"});

// Per-channel controls that hiding a channel hides, before the channel number.
constexpr auto kChannelControls = std::to_array<std::string_view>({
    "PIDPL",       "CycleTimePL",  "OutputPL",   "AnalogTunePL",
    "HystPL",      "StartRampPL",  "ProgDispSV", "LevelProgDispSV",
    "Input",       "ALM1Mode",     "ProgPL",     "PID",
    "ONF",         "MAN",          "PRG",        "HEAT",
    "COOL",        "LIN",          "HEAT2",      "COOL2",
    "ALM",         "LEDPL",        "PSVPL",      "LevelAT",
    "LevelProgPL", "SV",           "ALM1Hi",     "ALM1Lo",
    "ALM1DLY",     "RangeHi",      "RangeLo",    "InputOfs",
    "InputSV",     "LevelInputSV", "Prop",       "EvtSet",
});
// Per-channel controls named prefix + channel + suffix that hiding a channel hides; the row
// labels of the panels go with them.
constexpr auto kChannelControlsWithSuffix = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"Ch", "EnPL"},
    {"Ch", "Lb"},
    {"CH", "Out1"},
    {"CH", "Out2"},
    {"CtrlCh", "Lb"},
    {"OPCh", "Lb"},
    {"LevelCh", "Lb"},
    {"InputCh", "Lb"},
    {"ALMCh", "Lb"},
});

// Shown together by showChannels5To8, which gives ALM2PL the opposite visibility.
constexpr auto kLowerPanels =
    std::to_array<std::string_view>({"StatusPL2", "OPBox2", "LevelBox2", "InputPL2", "CTRLPL2", "ALM1PL2"});
constexpr auto kStatusCaptions = std::to_array<std::string_view>({"Out1Lb", "Out2Lb", "LEDLb", "StatusPL2"});
constexpr int kLampPanelsHiddenWithStatus = 4; // LEDPL5..8 go with StatusPL2

constexpr auto kLampColours = std::to_array<std::pair<std::string_view, Rgb>>({
    {"ATLED", kAutoTuneLamp},
    {"OUT1LED", kOutputLamp},
    {"OUT2LED", kOutputLamp},
    {"ALMLED", kAlarmLamp},
    {"ALM2LED", kAlarmLamp},
});

// ButtonGroup values start at 1, so group 1 reads row 0 of kButtonGroups.
std::span<const Button> buttonsOf(ButtonGroup group) {
    return kButtonGroups[static_cast<std::size_t>(group) - 1].buttons;
}

} // namespace

int normalisedLevel(int level) {
    // Any level outside 0..4, such as -1 or 7, becomes 0 rather than being refused.
    return level >= 0 && level < kLevelCount ? level : 0;
}

void showUnselectedButton(ControlSurface& surface, const std::string& name) {
    surface.setBevel(name, Bevel::Lowered);
    surface.setColor(name, kUnselectedButton);
    surface.setFontColor(name, kSilver);
}

std::string Panels::runButton(int n, int selection) const {
    // n is 1-based. runButtons records, per channel, whether its run mode is shown on the
    // operation panel or the level panel.
    const bool onLevelPanel = state_.runButtons[static_cast<std::size_t>(n - 1)] == RunButtons::Level;
    // A channel bound to the level panel uses the copy of the button whose name has "Level" in
    // front.
    return (onLevelPanel ? "Level" : "") +
           numbered(kRunModeButtons[static_cast<std::size_t>(selection - 1)].control, n);
}

std::string Panels::groupButton(ButtonGroup group, int n, int selection) const {
    if (group == ButtonGroup::RunMode)
        return runButton(n, selection);
    // Every other group uses one button set per channel, indexed by the 1-based selection.
    return numbered(buttonsOf(group)[static_cast<std::size_t>(selection - 1)].control, n);
}

void Panels::initialiseDisplay() {
    for (const ButtonGroupEntry& entry : kButtonGroups) {
        for (int n = 1; n <= kMaxChannels; ++n) {
            for (std::size_t i = 0; i < entry.buttons.size(); ++i) {
                const std::string name = numbered(entry.buttons[i].control, n);
                for (const std::string& button :
                     {name, entry.group == ButtonGroup::RunMode ? "Level" + name : std::string()}) {
                    if (!button.empty())
                        showUnselectedButton(surface_, button);
                }
            }
        }
    }
    for (int n = 1; n <= kMaxChannels; ++n) {
        showAutoTune(n, false);
        for (const auto& [lamp, colour] : kLampColours) {
            const std::string name = numbered(lamp, n);
            // Lamps that a controller's form lacks are skipped; the other controls are set without
            // checking.
            if (!surface_.has(name))
                continue;
            surface_.setColor(name, colour);
            // The auto-tune lamp has black text; every other lamp has white.
            surface_.setFontColor(name, lamp == "ATLED" ? kBlack : kWhite);
        }
        surface_.setColor(numbered("Ch", n, "EnPL"), kGreen);
        surface_.setFontColor(numbered("Ch", n, "EnPL"), kWhite);
        surface_.setColor(numbered("PV", n), kBlack);
        surface_.setFontColor(numbered("PV", n), kPresentValueText);
        surface_.setColor(numbered("SV", n), kBlack);
        surface_.setFontColor(numbered("SV", n), kSetValueText);
    }
    surface_.setColor("DEGC", kBlue);
    surface_.setFontColor("DEGC", kWhite);
    surface_.setColor("DEGF", kGrey);
    surface_.setFontColor("DEGF", kWhite);
}

void Panels::selectButton(ButtonGroup group, int n, int selection) {
    const std::span<const Button> buttons = buttonsOf(group);
    const int count = static_cast<int>(buttons.size());
    // A selection outside 1..count still lowers every button and is still stored, but it raises
    // none and changes no method layout.
    const bool inGroup = selection >= 1 && selection <= count;
    for (int i = 1; i <= count; ++i) {
        const std::string name = groupButton(group, n, i);
        // Each button of the group is marked as current, then every button except the chosen one
        // is lowered.
        markCurrent(surface_, name);
        if (i != selection)
            showUnselectedButton(surface_, name);
    }
    if (group == ButtonGroup::ControlMethod && inGroup)
        applyMethodLayout(n, selection - 1);
    if (group == ButtonGroup::Output2Mode) {
        // The alarm 1 controls are shown again on every Output2Mode choice, undoing hideChannel
        // for this channel.
        for (const char* control : {"ALM1Mode", "ALM1Hi", "ALM1Lo"})
            surface_.setVisible(numbered(control, n), true);
        // Output 2 used as an alarm has no output bar, except on four-channel controllers.
        if (!link_.programNotFound)
            surface_.setVisible(numbered("CH", n, "Out2"), selection != 3);
    }
    if (inGroup) {
        const std::string name = groupButton(group, n, selection);
        surface_.setBevel(name, Bevel::Raised);
        // The raised button takes the colour of its own entry in the group table.
        surface_.setColor(name, rgb(buttons[static_cast<std::size_t>(selection - 1)].colour));
        surface_.setFontColor(name, kWhite);
    }
    // Stored after the display is updated, so the stored value is the requested selection even
    // when it lies outside the group.
    state_.selection(group, n) = selection;
    surface_.setText("ErrMessage", "Value = " + std::to_string(selection));
}

void Panels::applyMethodLayout(int n, int method) {
    const MethodLayout& layout = kMethodLayouts[static_cast<std::size_t>(method)];
    surface_.setVisible(numbered("PIDPL", n), layout.pid);
    surface_.setVisible(numbered("CycleTimePL", n), layout.cycleTime);
    surface_.setVisible(numbered("OutputPL", n), layout.outputAndTune);
    surface_.setVisible(numbered("AnalogTunePL", n), layout.outputAndTune);
    surface_.setVisible(numbered("HystPL", n), layout.hysteresis);
    // A channel under the program method shows the ramp start and program set values in place of
    // the input set value boxes, so the two sets below are always opposite.
    for (const char* control : {"StartRampPL", "ProgDispSV", "LevelProgDispSV"})
        surface_.setVisible(numbered(control, n), layout.programDisplay);
    for (const char* control : {"InputSV", "LevelInputSV"})
        surface_.setVisible(numbered(control, n), !layout.programDisplay);
    // Recorded so that other code can tell which set-value box the channel shows.
    state_.channel(n).programDisplay = layout.programDisplay;
}

void Panels::applyLevel(int level) {
    level = normalisedLevel(level);
    // Re-applying the shown level does nothing and requests no new parameter pass.
    if (level == state_.displayLevel)
        return;
    // The pass is requested before displayLevel changes and before any panel is switched.
    modbus::requestParameterPass(link_);
    state_.displayLevel = level;
    // Only channels the link reports, capped at kMaxChannels, are rebound. Channels beyond that
    // keep their old run-button binding.
    const int channels = std::min(link_.channelCount, kMaxChannels);
    const LevelLayout& layout = kLevelLayouts[static_cast<std::size_t>(level)];
    for (int n = 1; n <= channels; ++n)
        state_.runButtons[static_cast<std::size_t>(n - 1)] =
            layout.levelRunButtons ? RunButtons::Level : RunButtons::Operation;
    surface_.setText("LevelBt", std::string(layout.caption));
    for (const std::string_view panel : kParameterPanels)
        surface_.setVisible(panel, layout.parameterPanels);
    surface_.setVisible("LevelBox", layout.levelBox);
    surface_.setVisible("CommSetupBt", layout.commSetup);
    // Only levels 0 and 1 request a full scan; the other levels request nothing here.
    if (layout.extendedScan)
        modbus::requestFullScan(link_);
    if (layout.levelControls) {
        for (int n = 1; n <= channels; ++n) {
            surface_.setVisible(numbered("LevelProgPL", n), *layout.levelControls);
            surface_.setVisible(numbered("LevelAT", n), *layout.levelControls);
        }
        // The shared run label follows the same setting as the per-channel level controls.
        surface_.setVisible("LevelRUNLb", *layout.levelControls);
    }
}

void Panels::hideChannel(int n) {
    for (const std::string_view control : kChannelControls)
        surface_.setVisible(numbered(control, n), false);
    for (const auto& [prefix, suffix] : kChannelControlsWithSuffix)
        surface_.setVisible(numbered(prefix, n, suffix), false);
    // The entry matching kCtAlarmEntries also has a second-alarm delay and label, 'ALM2DLY4' and
    // 'ALM2Ch4Lb', which are hidden with it.
    if (n == kCtAlarmEntries) {
        surface_.setVisible("ALM2DLY4", false);
        surface_.setVisible("ALM2Ch4Lb", false);
    }
}

void Panels::showChannels5To8(bool shown) {
    for (const std::string_view panel : kLowerPanels)
        surface_.setVisible(panel, shown);
    // The second-alarm panel is shown only while the lower channel panels are hidden.
    surface_.setVisible("ALM2PL", !shown);
}

void Panels::statusPanel(bool shown) {
    for (int n = 1; n <= kMaxChannels; ++n) {
        // Present and set values are emptied on both showing and hiding, so no stale reading stays
        // visible.
        surface_.setText(numbered("PV", n), "");
        surface_.setText(numbered("SV", n), "");
        surface_.setVisible(numbered("CH", n, "Out1"), shown);
        surface_.setVisible(numbered("CH", n, "Out2"), shown);
    }
    // Only lamp panels 1 to kLampPanelsHiddenWithStatus follow this switch.
    for (int n = 1; n <= kLampPanelsHiddenWithStatus; ++n)
        surface_.setVisible(numbered("LEDPL", n), shown);
    for (const std::string_view control : kStatusCaptions)
        surface_.setVisible(control, shown);
}

void Panels::showAutoTune(int n, bool tuning) {
    for (const char* control : {"AT", "LevelAT"}) {
        const std::string name = numbered(control, n);
        // Green with white text while tuning, grey with silver text otherwise. The plain and the
        // level-panel button change together.
        surface_.setColor(name, tuning ? kGreen : kGrey);
        surface_.setFontColor(name, tuning ? kWhite : kSilver);
    }
}

} // namespace qlx8::device
