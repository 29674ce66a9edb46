#pragma once

#include "device/control_surface.h"
#include "modbus/link_events.h"
#include "modbus/link_state.h"
#include "model/program_data.h"
#include "program_editor/profile_curve.h"
#include "program_editor/prog_form.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qlx8::program_editor {

// What the editor asks of the window around it. Every hook may be empty.
struct ProgHooks {
    // A cell of ProgTable got a new text.
    std::function<void(int column, int row, const std::string& text)> cellChanged;
    // ProgCurve is to show this picture.
    std::function<void(const CurvePicture& picture)> curveChanged;
    // Keyboard focus goes to a control.
    std::function<void(const std::string& control)> focus;
    // The file dialogs: the chosen file, or nothing when cancelled.
    std::function<std::optional<std::filesystem::path>()> chooseSaveFile;
    std::function<std::optional<std::filesystem::path>()> chooseOpenFile;
    // A confirmation box with OK and Cancel; true for OK.
    std::function<bool(const std::string& text)> confirm;
    // A message box captioned "Message".
    std::function<void(const std::string& text)> message;
};

// The ramp/soak editor TProg without its widgets: the grid texts, the edit page, the start
// pattern and step of a channel, the curve, and the transfers with the controller (through the
// link's request flags) and with text files. The Qt window forwards its events here; tests call
// the same handlers on an in-memory surface.
class ProgEditor {
public:
    ProgEditor(device::ControlSurface& surface, model::ProgramData& program, modbus::LinkState& link,
               ProgHooks hooks);

    // An event of a control that names its handler in the form ("POKBtClick").
    void controlEvent(std::string_view handler, int tag);

    void FormShow();
    void ProgTableClick(int column, int row);
    void EditPBtClick();
    void POKBtClick();
    void TimeHourKeyPress() { POKBtClick(); }
    void TimeMinChange();
    void ProgStartChange(int tag);
    void ReadSBtClick();
    void WrBtClick();
    void SaveFBtClick();
    void ReadFBtClick();
    // Loads a program text file as "Read File" does once a file was chosen.
    void loadFile(const std::filesystem::path& path);

    // What the link reports about the program.
    void programReadProgress(int percent);
    void programReadComplete();
    void programWriteProgress(int percent, bool done);
    void programTransferFailed(modbus::ProgramTransfer transfer, int position, modbus::TransferFailure why);
    // Start patterns (startStep false) or start steps of all channels were read.
    void programStartRead(bool startStep, const std::array<std::uint16_t, model::kPatternCount>& words);

    // Every cell from the table; ends a read by giving the buttons back.
    void gridRefresh();
    void redrawCurve();

    const std::string& cell(int column, int row) const;
    int channel() const { return channel_; }
    const CurvePicture& curve() const { return curve_; }

private:
    void writeHeadings();
    void setCell(int column, int row, const std::string& text);
    void showPatternCells(int pattern, bool clipHours);
    void selectEditor();
    void loadEditor();
    void showOnly(std::initializer_list<const char*> shown, const char* caption);
    void focus(const char* control);
    void showProgress(const std::string& caption);
    void hideProgress();
    void setTransferButtons(bool enabled);
    void finishTransfer();
    void say(const std::string& text);
    bool needsLink();
    void loadNumbers(const std::vector<int>& numbers);

    device::ControlSurface& surface_;
    model::ProgramData& program_;
    modbus::LinkState& link_;
    ProgHooks hooks_;
    std::array<std::array<std::string, kGridRows>, kGridColumns> cells_;
    int column_ = 1;
    int row_ = 1;
    int channel_ = 0;
    bool startPatternRead_ = false;
    bool tableLoaded_ = false;   // a read or file load filled the table
    bool loadingEditor_ = false; // editors being set from the table, not by the user
    CurvePicture curve_;
};

} // namespace qlx8::program_editor
