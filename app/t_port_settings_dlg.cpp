/*
 * Shows a port's RS-485 choice and its two RTS delays, read from the given PortTarget, and hands
 * the edited values back through rs485() once OK closes the dialog. For a network port, every
 * control is disabled and a Remove button is added, which sets removeAsked() and accepts. For a
 * local port, the delay boxes are enabled only while the RS-485 box is checked.
 */
#include "app/t_port_settings_dlg.h"

#include "line/saved_ports.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qlx8::app {

namespace {

// A millisecond spin box limited to 0 up to line::kMaxRs485Delay; QSpinBox::setValue clamps a
// saved delay outside that range.
QSpinBox* delayBox(const char* name, std::chrono::milliseconds delay, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0, static_cast<int>(line::kMaxRs485Delay.count()));
    box->setSuffix(" ms");
    box->setValue(static_cast<int>(delay.count()));
    return box;
}

} // namespace

TPortSettingsDlg::TPortSettingsDlg(const PortTarget& port, QWidget* parent) : QDialog(parent) {
    setObjectName("PortSettingsDlg");
    setWindowTitle(QString::fromStdString("Port settings: " + portName(port)));
    auto* layout = new QVBoxLayout(this);
    Rs485Box = new QCheckBox("RS-485: the driver raises RTS while sending", this);
    Rs485Box->setObjectName("Rs485Box");
    Rs485Box->setChecked(port.rs485.enabled);
    layout->addWidget(Rs485Box);
    auto* delays = new QFormLayout;
    DelayBeforeBox = delayBox("DelayBeforeBox", port.rs485.delayBeforeSend, this);
    DelayAfterBox = delayBox("DelayAfterBox", port.rs485.delayAfterSend, this);
    delays->addRow("RTS before sending:", DelayBeforeBox);
    delays->addRow("RTS after sending:", DelayAfterBox);
    layout->addLayout(delays);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OkBt");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBt");
    if (port.network) {
        // Unchecked so that rs485() reports RS-485 off for a network port, whatever its target
        // held.
        Rs485Box->setChecked(false);
        for (QWidget* box : {static_cast<QWidget*>(Rs485Box), static_cast<QWidget*>(DelayBeforeBox),
                             static_cast<QWidget*>(DelayAfterBox)})
            box->setEnabled(false);
        layout->addWidget(new QLabel(
            "RS-485 applies to local serial ports only: a device server drives its own line.", this));
        QPushButton* remove = buttons->addButton("Remove from the list", QDialogButtonBox::DestructiveRole);
        remove->setObjectName("RemoveBt");
        // removeAsked_ is set before accept so a handler of the accepted signal can read it; a
        // plain OK accepts with it still false.
        connect(remove, &QPushButton::clicked, this, [this] {
            removeAsked_ = true;
            QDialog::accept();
        });
    } else {
        const auto follow = [this] {
            DelayBeforeBox->setEnabled(Rs485Box->isChecked());
            DelayAfterBox->setEnabled(Rs485Box->isChecked());
        };
        connect(Rs485Box, &QCheckBox::toggled, this, follow);
        // Called once so the delay boxes start in step with the saved setting, not only after the
        // first toggle.
        follow();
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The delays are read even while their boxes are disabled, so turning RS-485 off keeps the delay
// values in the returned settings.
serial::Rs485Settings TPortSettingsDlg::rs485() const {
    return {Rs485Box->isChecked(), std::chrono::milliseconds(DelayBeforeBox->value()),
            std::chrono::milliseconds(DelayAfterBox->value())};
}

} // namespace qlx8::app
