#pragma once

#include "app/com_protocol_logic.h"
#include "device/form_window.h"

namespace qlx8::app {

// "COMPORT PROTOCOL": the controller's communication settings. Stays on top,
// opens centred on the main window with the focus on OK. Enter presses OK and
// Esc closes it, as in any dialog. While connected, OK first asks whether to
// write what would change on the controller.
class TComProtocolDlg : public device::FormWindow {
    Q_OBJECT
public:
    explicit TComProtocolDlg(QWidget* mainWindow);

    // Wires the controls to the dialog's logic.
    void attach(ComProtocolLogic& logic);
    // Comm. Setup: opens the dialog with the settings the program is connected with, or brings
    // it to the front as it is when it is open already.
    void open();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OKBt1Click();

    ComProtocolLogic* logic_ = nullptr;
};

} // namespace qlx8::app
