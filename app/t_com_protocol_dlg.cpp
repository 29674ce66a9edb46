/*
 * Connects the communication-settings form to ComProtocolLogic. OK's result decides which message
 * box, if any, appears and whether the dialog hides. attach must run before open or any click,
 * since every handler goes through logic_.
 */
#include "app/t_com_protocol_dlg.h"

#include "app/com_protocol_form.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace qlx8::app {

// The form is built at scale 1.0, while the main window's form uses the scale worked out for its
// screen.
TComProtocolDlg::TComProtocolDlg(QWidget* mainWindow)
    : device::FormWindow(comProtocolForm(), 1.0, mainWindow,
                         Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint) {}

void TComProtocolDlg::attach(ComProtocolLogic& logic) {
    logic_ = &logic;
    // Every radio button under the ModBus group reports the same click, whichever format was
    // picked.
    for (QRadioButton* format : surface().widget("ModBus")->findChildren<QRadioButton*>())
        connect(format, &QRadioButton::clicked, this, [this] { logic_->ModBusClick(); });
    connect(control<QCheckBox>("AsyCb"), &QCheckBox::clicked, this, [this] { logic_->AsyCbClick(); });
    connect(control<QPushButton>("OKBt1"), &QPushButton::clicked, this, &TComProtocolDlg::OKBt1Click);
}

void TComProtocolDlg::open() {
    // FormShow loads the settings only when the dialog opens afresh, so a dialog that is already
    // open keeps the user's unsaved edits.
    if (isHidden())
        logic_->FormShow();
    show();
    raise();
    activateWindow();
}

void TComProtocolDlg::showEvent(QShowEvent* event) {
    device::FormWindow::showEvent(event);
    // Centres on the parent's geometry each time it shows. With no parent it stays where the
    // window system put it.
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    control<QPushButton>("OKBt1")->setFocus();
}

// Keys the focused control leaves alone arrive here: Enter in the address box
// has already taken the typed number.
void TComProtocolDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        control<QPushButton>("OKBt1")->click();
        return;
    default:
        device::FormWindow::keyPressEvent(event);
    }
}

void TComProtocolDlg::OKBt1Click() {
    const OkResult result = logic_->OKBt1Click();
    const QString text = QString::fromStdString(result.text);
    // Refuse keeps the dialog open after the warning, while Unchanged and Close hide it. Confirm
    // hides it only after Yes and a write that returns no error; otherwise it stays open for
    // another try.
    switch (result.next) {
    case OkResult::Next::Refuse:
        QMessageBox::warning(this, windowTitle(), text);
        return;
    case OkResult::Next::Unchanged:
        QMessageBox::information(this, windowTitle(), text);
        break;
    case OkResult::Next::Confirm:
        // No is the default answer, so a stray Enter in the question box does not write.
        if (QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes)
            return;
        if (const std::optional<std::string> error = logic_->writeConfirmed()) {
            QMessageBox::warning(this, windowTitle(), QString::fromStdString(*error));
            return;
        }
        break;
    case OkResult::Next::Close:
        break;
    }
    hide();
}

} // namespace qlx8::app
