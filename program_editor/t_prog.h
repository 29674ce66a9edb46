#pragma once

#include "device/form_window.h"
#include "modbus/link_state.h"
#include "program_editor/prog_editor.h"

#include <QTableWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace qlx8::program_editor {

// The dialogs the editor opens; the window fills them with Qt's file dialogs and message boxes.
struct ProgDialogs {
    std::function<std::optional<std::filesystem::path>()> chooseSaveFile;
    std::function<std::optional<std::filesystem::path>()> chooseOpenFile;
    std::function<bool(const std::string& text)> confirm;
    std::function<void(const std::string& text)> message;
};

// The ramp/soak editor window Prog: widgets from the form description, the grid ProgTable and
// the curve ProgCurve; its logic is a ProgEditor on the main window's program table and link.
class TProg : public device::FormWindow {
    Q_OBJECT
public:
    explicit TProg(QWidget* parent);

    // Wires the editor to the program table and link that the main window owns.
    void attach(model::ProgramData& program, modbus::LinkState& link);

    ProgEditor& editor() { return *editor_; }
    ProgDialogs& dialogs() { return dialogs_; }
    QTableWidget* ProgTable() const { return grid_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A length of the design in pixels of the scale the window was built at.
    int scaled(int pixels) const;
    void setUpGrid();
    void connectHandlers();
    ProgHooks hooks();
    std::optional<std::filesystem::path> chooseFile(bool save);

    QTableWidget* grid_;
    ProgDialogs dialogs_;
    std::unique_ptr<ProgEditor> editor_;
};

} // namespace qlx8::program_editor
