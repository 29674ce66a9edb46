/*
 * Lays out the six panels of the main window as control descriptions, placing each channel row
 * through rowPlace. Rows 1 to 4 go inside the group box and rows 5 to 8 into a lower sub-panel
 * that can be hidden as a whole. Edit boxes are tagged field code * 10 + entry, button rows group
 * * 100 + channel * 10 + selection, and combos 10 + channel or 20 + alarm entry, while the named
 * handlers are shared by many controls. Names built by numbered() are the ones MainDecoder writes
 * to. The operation and level panels share one place and one of them starts hidden.
 */
#include "device/main_form_panels.h"

#include "device/control_names.h"
#include "device/register_map.h"

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace qlx8::device {

namespace {

// Rows are 22 pixels apart and 20 high, which leaves 2 pixels between rows.
constexpr int kRowPitch = 22;
constexpr int kRowHeight = 20;
constexpr int kHeaderHeight = 14;
constexpr int kChannelsPerHalf = 4;
// Every edit box made by addEdit accepts at most five characters.
constexpr int kEditLength = 5;
// Channel rows inside a box start right of its frame; inside a sub-panel at its left edge.
constexpr int kBoxRowOrigin = 2;

// A group box whose channel rows 1..4 lie in the box and rows 5..8 in a sub-panel below them.
struct ChannelPanel {
    std::string_view box;
    std::string_view lowerPanel;
    int firstRowTop; // in the box
};

// Where a channel's row goes: its parent control, the row's top and the x origin of its columns.
struct RowPlace {
    std::string parent;
    int top;
    int origin;
};

// Example with the control panel: row 3 goes into CtrlBox at top 46 + 2 * 22 = 90 with x origin 2,
// and row 6 goes into CTRLPL2 at top 1 * 22 = 22 with x origin 0.
RowPlace rowPlace(const ChannelPanel& panel, int n) {
    if (n <= kChannelsPerHalf)
        return {std::string(panel.box), panel.firstRowTop + (n - 1) * kRowPitch, kBoxRowOrigin};
    return {std::string(panel.lowerPanel), (n - 1 - kChannelsPerHalf) * kRowPitch, 0};
}

void addLowerPanel(FormDescription& form, const ChannelPanel& panel, int width) {
    addControl(form, ControlKind::Panel, std::string(panel.lowerPanel), std::string(panel.box),
               {kBoxRowOrigin, panel.firstRowTop + kChannelsPerHalf * kRowPitch, width,
                kChannelsPerHalf * kRowPitch});
}

struct HeaderCell {
    std::string_view caption;
    int left;
    int width;
};

void addHeader(FormDescription& form, std::string_view box, std::string_view prefix, int top,
               std::span<const HeaderCell> cells) {
    // Labels are named prefix1, prefix2 and so on, in the order of cells.
    int index = 1;
    for (const HeaderCell& cell : cells) {
        addControl(form, ControlKind::Label, numbered(prefix, index++), std::string(box),
                   {kBoxRowOrigin + cell.left, top, cell.width, kHeaderHeight}, std::string(cell.caption));
    }
}

void addRowLabel(FormDescription& form, const RowPlace& row, std::string name, int n) {
    addControl(form, ControlKind::Label, std::move(name), row.parent, {row.origin + 4, row.top + 2, 28, 16},
               "CH" + std::to_string(n));
}

ControlSpec& addEdit(FormDescription& form, std::string name, const std::string& parent, Rect geometry,
                     int tag) {
    // All edits share the RangeHi1KeyPress handler and differ only by tag.
    ControlSpec& edit = addControl(form, ControlKind::Edit, std::move(name), parent, geometry);
    edit.tag = tag;
    edit.maxLength = kEditLength;
    edit.handler = "RangeHi1KeyPress";
    return edit;
}

// The edit box of a parameter of the register table, tagged field code * 10 + entry.
ControlSpec& addParameterEdit(FormDescription& form, Parameter parameter, int entry,
                              const std::string& parent, Rect geometry) {
    const ParameterBlock& block = parameterBlock(parameter);
    // Example: a block with field code 7 at entry 3 is tagged 73.
    return addEdit(form, numbered(block.control, entry), parent, geometry, block.fieldCode * 10 + entry);
}

std::vector<std::string> texts(std::span<const std::string_view> items) {
    return {items.begin(), items.end()};
}

ControlSpec& addCombo(FormDescription& form, std::string name, const std::string& parent, Rect geometry,
                      std::vector<std::string> items, int tag) {
    ControlSpec& combo = addControl(form, ControlKind::Combo, std::move(name), parent, geometry);
    combo.items = std::move(items);
    combo.tag = tag;
    // Every combo built here shares the Input1Change handler unless the caller replaces it, as
    // addRunRow does.
    combo.handler = "Input1Change";
    return combo;
}

// A row of panel buttons of one group, tagged group * 100 + channel * 10 + selection.
void addGroupButtons(FormDescription& form, ButtonGroup group, std::string_view namePrefix, int n,
                     const std::string& parent, int left, int top, int pitch,
                     std::span<const std::string_view> captions) {
    // Button group numbers start at 1 but index kButtonGroups from 0, and captions needs at least
    // as many entries as the group has buttons.
    const auto& buttons = kButtonGroups[static_cast<std::size_t>(group) - 1].buttons;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const int selection = static_cast<int>(i) + 1;
        // Each button is one pixel narrower than the pitch. Names get namePrefix in front, so the
        // level panel's run buttons differ from the operation panel's.
        ControlSpec& button = addControl(
            form, ControlKind::PanelButton, std::string(namePrefix) + numbered(buttons[i].control, n), parent,
            {left + static_cast<int>(i) * pitch, top, pitch - 1, kRowHeight}, std::string(captions[i]));
        // Example: group 2, channel 3 and the second button give tag 232.
        button.tag = static_cast<int>(group) * 100 + n * 10 + selection;
        button.handler = "RUN1Click";
    }
}

// Run captions follow the code order: MainDecoder selects button value + 1, so 0 is STOP, 2 is END
// and 3 is HOLD, the same codes programDisplay shows.
constexpr auto kRunCaptions = std::to_array<std::string_view>({"STOP", "RUN", "END", "HOLD"});
constexpr auto kMethodCaptions = std::to_array<std::string_view>({"PID", "ONF", "MAN", "PRG"});
constexpr auto kOutput1Captions = std::to_array<std::string_view>({"HEAT", "COOL", "PROP"});
constexpr auto kOutput2Captions = std::to_array<std::string_view>({"HEAT", "COOL", "ALM"});
constexpr auto kProgramDisplayItems = std::to_array<std::string_view>({"Pattern-Step", "SV", "Time Left"});

// ---- CONTROL PANEL ----

constexpr ChannelPanel kControl{"CtrlBox", "CTRLPL2", 46};
constexpr int kMethodLeft = 34, kMethodPitch = 31;
constexpr int kOutput1Left = 162, kOutput2Left = 265, kOutputPitch = 33;
constexpr int kEditPitch = 45, kEditWidth = 44;
constexpr int kPidLeft = 368;
constexpr int kPidFirstEdit = 33; // after the AT button
constexpr int kCycleTimeLeft = 722;
constexpr int kStartRampLeft = 908;
// Manual control shows its outputs and analogue tune under PB..PDOFS, on/off control its
// hysteresis under COEFF..DEAD: the columns PID control does not use.
constexpr int kOutputLeft = kPidLeft + kPidFirstEdit - 1;
constexpr int kAnalogTuneLeft = kOutputLeft + 2 * kEditPitch;
constexpr int kHystLeft = kOutputLeft + 4 * kEditPitch;

// Left edge of PID edit i: pidColumn(0) is 401, and each next one is 45 further.
int pidColumn(int i) {
    return kPidLeft + kPidFirstEdit + i * kEditPitch;
}

// A grouping panel holding a run of edit boxes, one per parameter.
void addEditPanel(FormDescription& form, const std::string& panel, const RowPlace& row, int left, int n,
                  std::span<const Parameter> parameters, bool visible) {
    // The panel is two pixels wider than its edits, which start at x 1.
    addControl(form, ControlKind::Panel, panel, row.parent,
               {row.origin + left, row.top, 2 + static_cast<int>(parameters.size()) * kEditPitch, kRowHeight})
        .visible = visible;
    int x = 1;
    for (const Parameter parameter : parameters) {
        addParameterEdit(form, parameter, n, panel, {x, 0, kEditWidth, kRowHeight});
        x += kEditPitch;
    }
}

constexpr auto kPidParameters = std::to_array<Parameter>({
    Parameter::ProportionalBand,
    Parameter::IntegralTime,
    Parameter::DerivativeTime,
    Parameter::PdOffset,
    Parameter::PCoefficient,
    Parameter::IOffset,
    Parameter::DeadBand,
});
constexpr auto kCycleTimeParameters = std::to_array<Parameter>({
    Parameter::CycleTime1,
    Parameter::CycleTime2,
    Parameter::OutputHighLimit,
    Parameter::OutputLowLimit,
});
constexpr auto kOutputParameters = std::to_array<Parameter>({Parameter::Output1, Parameter::Output2});
constexpr auto kAnalogTuneParameters =
    std::to_array<Parameter>({Parameter::AnalogTuneHigh, Parameter::AnalogTuneLow});
constexpr auto kStartRampParameters =
    std::to_array<Parameter>({Parameter::StartPattern, Parameter::StartStep});

void addPidPanel(FormDescription& form, const RowPlace& row, int n) {
    const std::string panel = numbered("PIDPL", n);
    // Width 350: the 30-pixel AT button, the gap up to 33 and seven edits at a 45 pitch.
    addControl(form, ControlKind::Panel, panel, row.parent,
               {row.origin + kPidLeft, row.top, kPidFirstEdit + 2 + 7 * kEditPitch, kRowHeight});
    ControlSpec& autoTune =
        addControl(form, ControlKind::PanelButton, numbered("AT", n), panel, {1, 0, 30, kRowHeight}, "AT");
    // The AT button's tag is the channel alone.
    autoTune.tag = n;
    autoTune.handler = "AT1Click";
    int x = kPidFirstEdit;
    for (const Parameter parameter : kPidParameters) {
        addParameterEdit(form, parameter, n, panel, {x, 0, kEditWidth, kRowHeight});
        x += kEditPitch;
    }
}

void addHystPanel(FormDescription& form, const RowPlace& row, int n) {
    const std::string panel = numbered("HystPL", n);
    // Starts hidden, like the output and analogue tune panels, while the PID and cycle time panels
    // start shown.
    addControl(form, ControlKind::Panel, panel, row.parent,
               {row.origin + kHystLeft, row.top, 2 + 3 * kEditPitch, kRowHeight})
        .visible = false;
    addParameterEdit(form, Parameter::Hysteresis1, n, panel, {1, 0, kEditWidth, kRowHeight});
    addParameterEdit(form, Parameter::Hysteresis2, n, panel, {1 + kEditPitch, 0, kEditWidth, kRowHeight});
    // The dead band shown a second time for on/off control; it writes the same register.
    addEdit(form, numbered("ON_OFF_DEAD", n), panel, {1 + 2 * kEditPitch, 0, kEditWidth, kRowHeight},
            parameterBlock(Parameter::DeadBand).fieldCode * 10 + n);
}

// One control panel row: the label, three button groups, then the PID and cycle time panels and
// the hidden alternate panels that overlap the PID columns.
void addControlRow(FormDescription& form, int n) {
    const RowPlace row = rowPlace(kControl, n);
    addRowLabel(form, row, numbered("CtrlCh", n, "Lb"), n);
    addGroupButtons(form, ButtonGroup::ControlMethod, "", n, row.parent, row.origin + kMethodLeft, row.top,
                    kMethodPitch, kMethodCaptions);
    addGroupButtons(form, ButtonGroup::Output1Mode, "", n, row.parent, row.origin + kOutput1Left, row.top,
                    kOutputPitch, kOutput1Captions);
    addGroupButtons(form, ButtonGroup::Output2Mode, "", n, row.parent, row.origin + kOutput2Left, row.top,
                    kOutputPitch, kOutput2Captions);
    addPidPanel(form, row, n);
    addEditPanel(form, numbered("CycleTimePL", n), row, kCycleTimeLeft, n, kCycleTimeParameters, true);
    addEditPanel(form, numbered("OutputPL", n), row, kOutputLeft, n, kOutputParameters, false);
    addEditPanel(form, numbered("AnalogTunePL", n), row, kAnalogTuneLeft, n, kAnalogTuneParameters, false);
    addHystPanel(form, row, n);
    // The start pattern and start step panel stays hidden at first.
    addEditPanel(form, numbered("StartRampPL", n), row, kStartRampLeft, n, kStartRampParameters, false);
}

void addControlPanel(FormDescription& form) {
    // The two header lines sit at tops 16 and 30, and the second runs under the first's PID
    // columns.
    addControl(form, ControlKind::GroupBox, "CtrlBox", "", {4, 58, 1016, 226}, "CONTROL PANEL");
    const auto firstLine = std::to_array<HeaderCell>({
        {"CH", 4, 28},
        {"Control method", kMethodLeft, 4 * kMethodPitch},
        {"Output 1 mode", kOutput1Left, 3 * kOutputPitch},
        {"Output 2 mode", kOutput2Left, 3 * kOutputPitch},
        {"AT", kPidLeft + 1, 30},
        {"PB", pidColumn(0), kEditWidth},
        {"TI", pidColumn(1), kEditWidth},
        {"TD", pidColumn(2), kEditWidth},
        {"PD ofs", pidColumn(3), kEditWidth},
        {"Coeff", pidColumn(4), kEditWidth},
        {"I ofs", pidColumn(5), kEditWidth},
        {"Dead", pidColumn(6), kEditWidth},
        {"Cycle 1", kCycleTimeLeft + 1, kEditWidth},
        {"Cycle 2", kCycleTimeLeft + 1 + kEditPitch, kEditWidth},
        {"Max", kCycleTimeLeft + 1 + 2 * kEditPitch, kEditWidth},
        {"Min", kCycleTimeLeft + 1 + 3 * kEditPitch, kEditWidth},
        {"Pattern", kStartRampLeft + 1, kEditWidth},
        {"Step", kStartRampLeft + 1 + kEditPitch, kEditWidth},
    });
    // The columns that manual and on/off control use instead of PID's.
    const auto secondLine = std::to_array<HeaderCell>({
        {"Out 1", pidColumn(0), kEditWidth},
        {"Out 2", pidColumn(1), kEditWidth},
        {"Tune H", pidColumn(2), kEditWidth},
        {"Tune L", pidColumn(3), kEditWidth},
        {"Hyst 1", pidColumn(4), kEditWidth},
        {"Hyst 2", pidColumn(5), kEditWidth},
        {"Dead", pidColumn(6), kEditWidth},
    });
    addHeader(form, "CtrlBox", "CtrlHd", 16, firstLine);
    addHeader(form, "CtrlBox", "CtrlAltHd", 16 + kHeaderHeight, secondLine);
    // The lower panel is 1010 wide so it spans the full box.
    addLowerPanel(form, kControl, 1010);
    for (int n = 1; n <= kMaxChannels; ++n)
        addControlRow(form, n);
}

// ---- OPERATION PANEL and LEVEL PANEL (same place; the level decides which one shows) ----

constexpr int kHalfRowTop = 32;
constexpr int kHalfLowerWidth = 500;
constexpr ChannelPanel kOperation{"OPBox", "OPBox2", kHalfRowTop};
constexpr ChannelPanel kLevel{"LevelBox", "LevelBox2", kHalfRowTop};
constexpr int kRunLeft = 36, kRunPitch = 46;
constexpr int kSetValueLeft = 228, kSetValueWidth = 100;
constexpr int kLevelAtLeft = 334;

// Run buttons and the set value (or, for a PRG channel, the program display choice).
void addRunRow(FormDescription& form, const RowPlace& row, std::string_view prefix, int n) {
    // Names carry the prefix, "" or "Level", so each panel gets its own ProgPL, InputSV and
    // ProgDispSV controls.
    const std::string runPanel = numbered(std::string(prefix) + "ProgPL", n);
    addControl(form, ControlKind::Panel, runPanel, row.parent,
               {row.origin + kRunLeft, row.top, 2 + 4 * kRunPitch, kRowHeight});
    addGroupButtons(form, ButtonGroup::RunMode, prefix, n, runPanel, 1, 0, kRunPitch, kRunCaptions);
    // The set value edit and the hidden program display combo share one place; the combo is 100
    // wide and the edit 60.
    const Rect setValue{row.origin + kSetValueLeft, row.top, 60, kRowHeight};
    addEdit(form, numbered(std::string(prefix) + "InputSV", n), row.parent, setValue,
            parameterBlock(Parameter::SetValue).fieldCode * 10 + n);
    ControlSpec& display = addCombo(form, numbered(std::string(prefix) + "ProgDispSV", n), row.parent,
                                    {row.origin + kSetValueLeft, row.top, kSetValueWidth, kRowHeight},
                                    texts(kProgramDisplayItems), n);
    // The combo starts on Pattern-Step, item 0, and its tag is the channel alone.
    display.itemIndex = 0;
    display.visible = false;
    display.handler = "ProgDispSV2Change";
}

void addOperationPanel(FormDescription& form) {
    addControl(form, ControlKind::GroupBox, "OPBox", "", {4, 286, 506, 212}, "OPERATION PANEL");
    const auto header = std::to_array<HeaderCell>({
        {"CH", 4, 28},
        {"Run mode", kRunLeft, 4 * kRunPitch},
        {"Set value / program display", kSetValueLeft, 180},
    });
    addHeader(form, "OPBox", "OPHd", 16, header);
    addLowerPanel(form, kOperation, kHalfLowerWidth);
    for (int n = 1; n <= kMaxChannels; ++n) {
        const RowPlace row = rowPlace(kOperation, n);
        addRowLabel(form, row, numbered("OPCh", n, "Lb"), n);
        addRunRow(form, row, "", n);
    }
}

void addLevelPanel(FormDescription& form) {
    // Same geometry as OPBox; the level panel starts hidden.
    addControl(form, ControlKind::GroupBox, "LevelBox", "", {4, 286, 506, 212}, "LEVEL PANEL").visible =
        false;
    const auto header = std::to_array<HeaderCell>({
        {"CH", 4, 28},
        {"SV / program", kSetValueLeft, 104},
        {"AT", kLevelAtLeft, 30},
    });
    addHeader(form, "LevelBox", "LevelHd", 16, header);
    // A single label over the run buttons stands in for a header cell.
    addControl(form, ControlKind::Label, "LevelRUNLb", "LevelBox",
               {kBoxRowOrigin + kRunLeft, 16, 4 * kRunPitch, kHeaderHeight}, "RUN/STOP");
    addLowerPanel(form, kLevel, kHalfLowerWidth);
    for (int n = 1; n <= kMaxChannels; ++n) {
        const RowPlace row = rowPlace(kLevel, n);
        addRowLabel(form, row, numbered("LevelCh", n, "Lb"), n);
        addRunRow(form, row, "Level", n);
        // The level panel's own AT button, tagged with the channel like the control panel's.
        ControlSpec& autoTune = addControl(form, ControlKind::PanelButton, numbered("LevelAT", n), row.parent,
                                           {row.origin + kLevelAtLeft, row.top, 30, kRowHeight}, "AT");
        autoTune.tag = n;
        autoTune.handler = "AT1Click";
    }
}

// ---- INPUT PANEL ----

constexpr ChannelPanel kInput{"InputBox", "InputPL2", kHalfRowTop};
constexpr int kInputTypeLeft = 36, kInputTypeWidth = 96;
constexpr int kInputEditLeft = 136, kInputEditPitch = 56;
constexpr auto kInputParameters = std::to_array<Parameter>({
    Parameter::RangeHigh,
    Parameter::RangeLow,
    Parameter::InputOffset,
    Parameter::Prop,
    Parameter::EventSetting,
});

void addInputPanel(FormDescription& form) {
    addControl(form, ControlKind::GroupBox, "InputBox", "", {514, 286, 506, 212}, "INPUT PANEL");
    const auto header = std::to_array<HeaderCell>({
        {"CH", 4, 28},
        {"Input type", kInputTypeLeft, kInputTypeWidth},
        {"Range hi", kInputEditLeft, kInputEditPitch},
        {"Range lo", kInputEditLeft + kInputEditPitch, kInputEditPitch},
        {"Offset", kInputEditLeft + 2 * kInputEditPitch, kInputEditPitch},
        {"Prop", kInputEditLeft + 3 * kInputEditPitch, kInputEditPitch},
        {"Event", kInputEditLeft + 4 * kInputEditPitch, kInputEditPitch},
    });
    addHeader(form, "InputBox", "InputHd", 16, header);
    addLowerPanel(form, kInput, kHalfLowerWidth);
    for (int n = 1; n <= kMaxChannels; ++n) {
        const RowPlace row = rowPlace(kInput, n);
        addRowLabel(form, row, numbered("InputCh", n, "Lb"), n);
        // Input type combos are tagged 10 + channel.
        addCombo(form, numbered("Input", n), row.parent,
                 {row.origin + kInputTypeLeft, row.top, kInputTypeWidth, kRowHeight}, texts(kInputTypes),
                 10 + n);
        int x = row.origin + kInputEditLeft;
        for (const Parameter parameter : kInputParameters) {
            // Five edits, 54 wide, at a 56 pitch.
            addParameterEdit(form, parameter, n, row.parent, {x, row.top, kInputEditPitch - 2, kRowHeight});
            x += kInputEditPitch;
        }
    }
}

// ---- ALARM PANEL ----

constexpr ChannelPanel kAlarm{"ALMBox", "ALM1PL2", kHalfRowTop};
constexpr int kAlarmModeLeft = 36, kAlarmModeWidth = 172;
constexpr int kAlarmHiLeft = 212, kAlarmPitch = 48, kAlarmEditWidth = 46;
constexpr int kAlarmDelayLeft = 308, kAlarmDelayWidth = 38;
constexpr int kCtLeft = 350;

std::vector<std::string> alarmModeTexts(int entry) {
    const auto items = alarmModeItems(entry);
    return {items.begin(), items.end()};
}

// Mode, high, low and delay of alarm 1 or 2 of channel n; the tags carry the alarm entry.
void addAlarmRow(FormDescription& form, const RowPlace& row, int alarm, int n) {
    // Alarm 2 entries follow those of alarm 1, so channel n's alarm 2 is entry kCtAlarmEntries +
    // n.
    const int entry = alarm == 1 ? n : kCtAlarmEntries + n;
    const std::string prefix = "ALM" + std::to_string(alarm);
    // The combo tag is 20 + entry.
    addCombo(form, numbered(prefix + "Mode", n), row.parent,
             {row.origin + kAlarmModeLeft, row.top, kAlarmModeWidth, kRowHeight}, alarmModeTexts(entry),
             20 + entry);
    const auto tagOf = [entry](Parameter p) { return parameterBlock(p).fieldCode * 10 + entry; };
    addEdit(form, numbered(prefix + "Hi", n), row.parent,
            {row.origin + kAlarmHiLeft, row.top, kAlarmEditWidth, kRowHeight}, tagOf(Parameter::AlarmHigh));
    addEdit(form, numbered(prefix + "Lo", n), row.parent,
            {row.origin + kAlarmHiLeft + kAlarmPitch, row.top, kAlarmEditWidth, kRowHeight},
            tagOf(Parameter::AlarmLow));
    addEdit(form, numbered(prefix + "DLY", n), row.parent,
            {row.origin + kAlarmDelayLeft, row.top, kAlarmDelayWidth, kRowHeight},
            tagOf(Parameter::AlarmDelay));
}

// CT alarm limits and the CT current of channels 1..4, shown while alarm 1 is a CT alarm.
void addCtPanel(FormDescription& form, const RowPlace& row, int n) {
    const std::string panel = numbered("CTPL", n);
    addControl(form, ControlKind::Panel, panel, row.parent, {row.origin + kCtLeft, row.top, 146, kRowHeight})
        .visible = false;
    // CT limits use the alarm high and low field codes with entry n, which gives them the same
    // tags as ALM1Hi n and ALM1Lo n.
    addEdit(form, numbered("ALM", n, "CTHi"), panel, {1, 0, kAlarmEditWidth, kRowHeight},
            parameterBlock(Parameter::AlarmHigh).fieldCode * 10 + n);
    addEdit(form, numbered("ALM", n, "CTLo"), panel, {1 + kAlarmPitch, 0, kAlarmEditWidth, kRowHeight},
            parameterBlock(Parameter::AlarmLow).fieldCode * 10 + n);
    // The CT current box is display-only: tag 0, read-only, no length and no handler.
    ControlSpec& current = addEdit(form, numbered("ALM", n, "CT"), panel,
                                   {1 + 2 * kAlarmPitch, 0, kAlarmEditWidth, kRowHeight}, 0);
    current.readOnly = true;
    current.maxLength = 0;
    current.handler.clear();
}

// Alarm 2 of channels 1..4: a four-channel controller shows it where channels 5..8 would be.
void addAlarm2Panel(FormDescription& form) {
    // Covers the place of ALM1PL2 and is 16 pixels taller, to hold its own header line above four
    // rows.
    addControl(form, ControlKind::Panel, "ALM2PL", "ALMBox",
               {kBoxRowOrigin, kHalfRowTop + kChannelsPerHalf * kRowPitch, kHalfLowerWidth,
                kHeaderHeight + 2 + kChannelsPerHalf * kRowPitch})
        .visible = false;
    addControl(form, ControlKind::Label, "ALM2ModeLb", "ALM2PL",
               {kAlarmModeLeft, 1, kAlarmModeWidth, kHeaderHeight}, "Alarm 2 mode");
    addControl(form, ControlKind::Label, "ALM2LimitLb", "ALM2PL", {kAlarmHiLeft, 1, 140, kHeaderHeight},
               "Hi/Lo/DLY");
    for (int n = 1; n <= kCtAlarmEntries; ++n) {
        // Rows start under the header, at 16, with x origin 0.
        const RowPlace row{"ALM2PL", kHeaderHeight + 2 + (n - 1) * kRowPitch, 0};
        addRowLabel(form, row, numbered("ALM2Ch", n, "Lb"), n);
        addAlarmRow(form, row, 2, n);
    }
}

void addAlarmPanel(FormDescription& form) {
    addControl(form, ControlKind::GroupBox, "ALMBox", "", {514, 500, 506, 238}, "ALARM PANEL");
    const auto header = std::to_array<HeaderCell>({
        {"CH", 4, 28},
        {"Alarm 1 mode", kAlarmModeLeft, kAlarmModeWidth},
        {"Hi", kAlarmHiLeft, kAlarmEditWidth},
        {"Lo", kAlarmHiLeft + kAlarmPitch, kAlarmEditWidth},
        {"DLY", kAlarmDelayLeft, kAlarmDelayWidth},
        {"CT hi", kCtLeft + 1, kAlarmEditWidth},
        {"CT lo", kCtLeft + 1 + kAlarmPitch, kAlarmEditWidth},
        {"CT", kCtLeft + 1 + 2 * kAlarmPitch, kAlarmEditWidth},
    });
    addHeader(form, "ALMBox", "ALMHd", 16, header);
    addLowerPanel(form, kAlarm, kHalfLowerWidth);
    for (int n = 1; n <= kMaxChannels; ++n) {
        const RowPlace row = rowPlace(kAlarm, n);
        addRowLabel(form, row, numbered("ALMCh", n, "Lb"), n);
        addAlarmRow(form, row, 1, n);
        if (n <= kCtAlarmEntries)
            addCtPanel(form, row, n);
    }
    addAlarm2Panel(form);
}

// ---- STATUS PANEL ----

constexpr ChannelPanel kStatus{"STATUSBox", "StatusPL2", kHalfRowTop};
// The present value is wide enough for its longest error text ("CHANNEL DISABLE").
constexpr int kPsvLeft = 36, kPvWidth = 82, kSvWidth = 70;
constexpr int kGauge1Left = 195, kGauge2Left = 262, kGaugeWidth = 63;
constexpr int kLedLeft = 329;
constexpr int kEnableLeft = 466;

struct Lamp {
    std::string_view name;
    std::string_view caption;
    int width;
};
constexpr auto kLamps = std::to_array<Lamp>({
    {"ATLED", "AT", 24},
    {"OUT1LED", "O1", 24},
    {"OUT2LED", "O2", 24},
    {"ALMLED", "AL1", 28},
    {"ALM2LED", "AL2", 28}, // channels 1..4 only
});

void addLamps(FormDescription& form, const RowPlace& row, int n) {
    const std::string panel = numbered("LEDPL", n);
    // Lamp panels of rows 1..4 start hidden, while those of rows 5..8 start shown inside their
    // hidden sub-panel.
    addControl(form, ControlKind::Panel, panel, row.parent, {row.origin + kLedLeft, row.top, 134, kRowHeight})
        .visible = n > kChannelsPerHalf;
    int x = 1;
    for (const Lamp& lamp : kLamps) {
        // ALM2LED is last in the list, so this break skips only that lamp for channels above
        // kCtAlarmEntries.
        if (lamp.name == "ALM2LED" && n > kCtAlarmEntries)
            break;
        // Every lamp starts hidden, and MainDecoder lights a lamp by making it visible.
        addControl(form, ControlKind::Panel, numbered(lamp.name, n), panel,
                   {x, 1, lamp.width, kRowHeight - 2}, std::string(lamp.caption))
            .visible = false;
        // Example: AT, O1 and O2 take 25 each and AL1 takes 29, so AL2 starts at x 105.
        x += lamp.width + 1;
    }
}

void addStatusRow(FormDescription& form, int n) {
    const RowPlace row = rowPlace(kStatus, n);
    addRowLabel(form, row, numbered("Ch", n, "Lb"), n);
    const std::string psv = numbered("PSVPL", n);
    // The present and set value panels sit side by side in one panel of width 82 + 70 + 3.
    addControl(form, ControlKind::Panel, psv, row.parent,
               {row.origin + kPsvLeft, row.top, kPvWidth + kSvWidth + 3, kRowHeight});
    addControl(form, ControlKind::Panel, numbered("PV", n), psv, {1, 0, kPvWidth, kRowHeight});
    addControl(form, ControlKind::Panel, numbered("SV", n), psv, {kPvWidth + 2, 0, kSvWidth, kRowHeight});
    for (const auto& [suffix, left] : {std::pair{"Out1", kGauge1Left}, std::pair{"Out2", kGauge2Left}}) {
        ControlSpec& gauge = addControl(form, ControlKind::Gauge, numbered("CH", n, suffix), row.parent,
                                        {row.origin + left, row.top + 3, kGaugeWidth, kRowHeight - 6});
        gauge.minimum = 0;
        // The range 0..1000 matches the cap kGaugeMaximum in MainDecoder.
        gauge.maximum = 1000;
        gauge.visible = false;
    }
    addLamps(form, row, n);
    ControlSpec& enable = addControl(form, ControlKind::PanelButton, numbered("Ch", n, "EnPL"), row.parent,
                                     {row.origin + kEnableLeft, row.top, 34, kRowHeight}, "ON");
    // Tag n - 1 is the channel's bit in the disable mask.
    enable.tag = n - 1;
    enable.handler = "Ch1EnPLClick";
}

void addStatusPanel(FormDescription& form) {
    addControl(form, ControlKind::GroupBox, "STATUSBox", "", {4, 500, 506, 238}, "STATUS PANEL");
    const auto header = std::to_array<HeaderCell>({
        {"CH", 4, 28},
        {"PV", kPsvLeft + 1, kPvWidth},
        {"SV", kPsvLeft + kPvWidth + 2, kSvWidth},
        {"Enable", kEnableLeft, 36},
    });
    addHeader(form, "STATUSBox", "StatusHd", 16, header);
    // Column captions for the gauges and lamps start hidden, like the controls under them.
    const auto hiddenCaption = [&form](std::string name, int left, int width, std::string caption) {
        addControl(form, ControlKind::Label, std::move(name), "STATUSBox",
                   {kBoxRowOrigin + left, 16, width, kHeaderHeight}, std::move(caption))
            .visible = false;
    };
    hiddenCaption("Out1Lb", kGauge1Left, kGaugeWidth, "Out1  Output %");
    hiddenCaption("Out2Lb", kGauge2Left, kGaugeWidth, "Out2 Output %");
    hiddenCaption("LEDLb", kLedLeft, 134, "Status LED");
    // Added here with the same geometry addLowerPanel would use, so that it can start hidden.
    addControl(form, ControlKind::Panel, "StatusPL2", "STATUSBox",
               {kBoxRowOrigin, kHalfRowTop + kChannelsPerHalf * kRowPitch, kHalfLowerWidth,
                kChannelsPerHalf * kRowPitch})
        .visible = false;
    for (int n = 1; n <= kMaxChannels; ++n)
        addStatusRow(form, n);
    // Placed 4 pixels below the last of the kMaxChannels rows.
    const int unitTop = kHalfRowTop + kMaxChannels * kRowPitch + 4;
    addControl(form, ControlKind::Label, "UnitLb", "STATUSBox", {kBoxRowOrigin + 4, unitTop + 3, 110, 16},
               "Temperature unit");
    for (const auto& [name, caption, left, unitTag] :
         {std::tuple{"DEGC", "C", 120, 1}, std::tuple{"DEGF", "F", 152, 0}}) {
        ControlSpec& unit = addControl(form, ControlKind::PanelButton, name, "STATUSBox",
                                       {kBoxRowOrigin + left, unitTop, 30, kRowHeight}, caption);
        unit.tag = unitTag;
        unit.handler = "DEGCClick";
    }
}

} // namespace

// Each panel function adds its group box before the controls that name it, and the level panel is
// added after the operation panel it overlaps.
void addMainPanels(FormDescription& form) {
    addControlPanel(form);
    addOperationPanel(form);
    addLevelPanel(form);
    addInputPanel(form);
    addStatusPanel(form);
    addAlarmPanel(form);
}

} // namespace qlx8::device
