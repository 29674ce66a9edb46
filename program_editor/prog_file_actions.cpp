// The editor's "Save to ..." and "Read File".
#include "program_editor/prog_editor.h"

#include "program_editor/cell_format.h"
#include "program_editor/program_file.h"

#include <system_error>

namespace qlx8::program_editor {

namespace {

// File positions 1..24 hold the pattern settings, 25..88 the 64 set values and 89..152 the 64
// execution times; position 0 never comes here.
constexpr int kSettingsEnd = 25;
constexpr int kSetValuesEnd = 89;

// The grid cell a file position (1..152) fills.
GridCell fileCell(int position) {
    // Position 10 is settings entry 9: column 9 % 8 + 1 = 2, Loop Count row. Position 30 is set
    // value 5: column 1, row 12. Position 100 is time 11: column 2, row 9.
    if (position < kSettingsEnd)
        return gridCellOf(model::ProgramTable::PatternSettings, static_cast<std::size_t>(position - 1));
    const bool time = position >= kSetValuesEnd;
    return gridCellOf(time ? model::ProgramTable::ExecTimes : model::ProgramTable::SetValues,
                      static_cast<std::size_t>(position - (time ? kSetValuesEnd : kSettingsEnd)));
}

} // namespace

void ProgEditor::SaveFBtClick() {
    const std::optional<std::filesystem::path> path =
        hooks_.chooseSaveFile ? hooks_.chooseSaveFile() : std::nullopt;
    if (!path)
        return;
    const std::string name = path->filename().string();
    std::error_code error;
    // If the existence check fails, the file counts as absent. Without a confirm hook, an existing
    // file is never overwritten.
    if (std::filesystem::exists(*path, error) && !(hooks_.confirm && hooks_.confirm("Over write : " + name)))
        return;
    showProgress(name);
    // The numbers use the start pattern drop-down's current index.
    const std::vector<int> numbers = fileNumbers(program_, surface_.itemIndex("ProgStart"));
    // Twenty lines, each ended by CR LF.
    std::string text = fileLine(numbers, 0) + "\r\n";
    for (int line = 1; line < 20; ++line) {
        text += fileLine(numbers, line) + "\r\n";
        surface_.setPosition("UpLoadBarP", (1 + line * 8) * 100 / kFileNumbers);
    }
    // The transfer buttons stay enabled while saving.
    const std::optional<std::string> failure = writeProgramFile(*path, text);
    const std::string result = failure ? "Write to file failed: " + *failure : "Write to file success";
    if (hooks_.message)
        hooks_.message(result);
    hideProgress();
}

void ProgEditor::ReadFBtClick() {
    const std::optional<std::filesystem::path> path =
        hooks_.chooseOpenFile ? hooks_.chooseOpenFile() : std::nullopt;
    if (path)
        loadFile(*path);
}

void ProgEditor::loadFile(const std::filesystem::path& path) {
    const FileRead read = readProgramFile(path);
    // A file that cannot be read changes nothing, not even the buttons.
    if (!read.error.empty()) {
        if (hooks_.message)
            hooks_.message(read.error);
        return;
    }
    setTransferButtons(false);
    showProgress(path.filename().string());
    const FileParse parse = parseProgramFile(read.text);
    // A parse error leaves the table as it was and shows the reason both on the message line and
    // in a box.
    if (parse.error.empty())
        loadNumbers(parse.numbers);
    else
        say(parse.error);
    if (hooks_.message)
        hooks_.message(parse.error.empty() ? "Load file data success" : parse.error);
    // finishTransfer gives the buttons back in either case. Write and Save come back only if some
    // load has filled the table.
    finishTransfer();
    redrawCurve();
}

void ProgEditor::loadNumbers(const std::vector<int>& numbers) {
    // Captured before the loop: position 0 changes the drop-down, while storeFileNumber keeps
    // getting the index from before the load.
    int startPattern = surface_.itemIndex("ProgStart");
    // numbers must hold at least kFileNumbers values, because indexing is unchecked.
    for (int position = 0; position < kFileNumbers; ++position) {
        const int value = numbers[static_cast<std::size_t>(position)];
        storeFileNumber(program_, startPattern, position, value);
        if (position == 0) {
            surface_.setItemIndex("ProgStart", value);
        } else {
            const GridCell at = fileCell(position);
            const int p = at.column - 1;
            // Max step and loop count show the raw number. The link pattern shows the stored
            // entry's text, even rows show the set value, and odd rows show the time with hours
            // clipped.
            if (at.row == kMaxStepRow || at.row == kLoopCountRow)
                setCell(at.column, at.row, std::to_string(value));
            else if (at.row == kLinkPatternRow)
                setCell(at.column, at.row, linkText(program_.linkPattern[p]));
            else if (at.row % 2 == 0)
                setCell(at.column, at.row, setValueText(value));
            else
                setCell(at.column, at.row, execTimeText(value, true));
        }
        surface_.setPosition("UpLoadBarP", (position + 1) * 100 / kFileNumbers);
    }
    tableLoaded_ = true;
    say("");
}

} // namespace qlx8::program_editor
