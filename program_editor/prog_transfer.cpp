// The editor's transfers with the controller: "Read Setting", "Write" and what the link
// reports about them.
#include "program_editor/prog_editor.h"

#include "modbus/link_operations.h"
#include "program_editor/cell_format.h"
#include "program_editor/transfer_text.h"

namespace qlx8::program_editor {

namespace {

// An entry as its cell shows it, without clipping.
std::string entryText(model::ProgramTable table, int value) {
    if (table == model::ProgramTable::SetValues)
        return setValueText(value);
    if (table == model::ProgramTable::ExecTimes)
        return execTimeText(value);
    return std::to_string(value);
}

// What the controller's word for an entry of `table` can hold, in the cell's words.
std::string rangeText(model::ProgramTable table) {
    if (table == model::ProgramTable::SetValues)
        return entryText(table, model::kLowestSetValue) + " to " + entryText(table, model::kHighestSetValue);
    return entryText(table, 0) + " to " + entryText(table, model::kHighestWord);
}

} // namespace

void ProgEditor::showProgress(const std::string& caption) {
    surface_.setText("UpLoadLabelP", caption);
    surface_.setPosition("UpLoadBarP", 0);
    surface_.setVisible("UpLoadLabelP", true);
    surface_.setVisible("UpLoadBarP", true);
}

void ProgEditor::hideProgress() {
    surface_.setVisible("UpLoadBarP", false);
    surface_.setVisible("UpLoadLabelP", false);
    surface_.setPosition("UpLoadBarP", 0);
}

// While the table travels it must not change: the buttons that change or send it wait.
void ProgEditor::setTransferButtons(bool enabled) {
    for (const char* control : {"ReadSBt", "ReadFBt", "EditBox"})
        surface_.setEnabled(control, enabled);
    for (const char* control : {"WrBt", "SaveFBt", "EditPBt"})
        surface_.setEnabled(control, enabled && tableLoaded_);
}

void ProgEditor::finishTransfer() {
    hideProgress();
    setTransferButtons(true);
}

void ProgEditor::say(const std::string& text) {
    surface_.setText("ProgMessageLb", text);
}

bool ProgEditor::needsLink() {
    if (link_.connected)
        return true;
    say("Not connected: connect to the controller first");
    return false;
}

void ProgEditor::ReadSBtClick() {
    if (!needsLink())
        return;
    say("");
    modbus::startProgramRead(link_);
    setTransferButtons(false);
    showProgress("Load");
}

void ProgEditor::WrBtClick() {
    if (!needsLink())
        return;
    // Every word is checked before the first goes out: an upload never stops half-way on an
    // entry it cannot send, and never sends one cut to fit.
    if (const std::optional<model::ProgramEntryRef> entry = model::firstEntryNotSendable(program_)) {
        const GridCell at = gridCellOf(entry->table, entry->index);
        const std::string text =
            "Not written: " + cell(at.column, 0) + ", " + cell(0, at.row) + " (" +
            entryText(entry->table, *model::tableEntry(program_, entry->table, entry->index)) +
            ") is outside " + rangeText(entry->table);
        say(text);
        if (hooks_.message)
            hooks_.message(text);
        return;
    }
    say("");
    modbus::startProgramWrite(link_);
    setTransferButtons(false);
    showProgress("Writing Now");
}

void ProgEditor::programReadProgress(int percent) {
    surface_.setPosition("UpLoadBarP", percent);
}

void ProgEditor::programReadComplete() {
    gridRefresh();
    redrawCurve();
    say("Program read from the controller");
}

void ProgEditor::programWriteProgress(int percent, bool done) {
    surface_.setPosition("UpLoadBarP", percent);
    if (!done)
        return;
    finishTransfer();
    say("Program written to the controller");
}

void ProgEditor::programTransferFailed(modbus::ProgramTransfer transfer, int position,
                                       modbus::TransferFailure why) {
    finishTransfer();
    const std::string text = transferFailureText(transfer, position, why);
    say(text);
    if (hooks_.message)
        hooks_.message(text);
}

} // namespace qlx8::program_editor
