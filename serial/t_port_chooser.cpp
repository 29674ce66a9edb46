/*
 * Builds and runs the modal port list. The constructor fills a combo box with COMn entries that
 * carry n as item data. chosenPort reads the current entry's data back. ask joins the two over the
 * ports that chooserPorts finds now.
 */
#include "serial/t_port_chooser.h"

#include "serial/port_chooser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qlx8::serial {

TPortChooser::TPortChooser(const std::vector<std::uint16_t>& ports, QWidget* parent) : QDialog(parent) {
    setObjectName("PortChooser");
    setWindowTitle("Select Port");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The selected serial port cannot be used.", this));
    layout->addWidget(new QLabel("Choose a port from the list.", this));
    PortList = new QComboBox(this);
    PortList->setObjectName("PortList");
    for (std::uint16_t n : ports)
        PortList->addItem(QString("COM%1").arg(n), n);
    // With no ports the box has no selection, so chosenPort gives nullopt even after OK; otherwise
    // the first port is preselected.
    PortList->setCurrentIndex(ports.empty() ? -1 : 0);
    layout->addWidget(PortList);

    auto* buttons = new QHBoxLayout;
    auto* okBt = new QPushButton("OK", this);
    okBt->setObjectName("OkBt");
    okBt->setDefault(true);
    auto* cancelBt = new QPushButton("Cancel", this);
    cancelBt->setObjectName("CancelBt");
    buttons->addStretch();
    buttons->addWidget(okBt);
    buttons->addWidget(cancelBt);
    layout->addLayout(buttons);
    connect(okBt, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelBt, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<std::uint16_t> TPortChooser::chosenPort() const {
    if (PortList->currentIndex() < 0)
        return std::nullopt;
    // The item data holds the port number itself, so the entry COM3 gives 3 here.
    return static_cast<std::uint16_t>(PortList->currentData().toUInt());
}

std::optional<std::uint16_t> TPortChooser::ask(const PortMapRoots& roots, QWidget* parent) {
    TPortChooser chooser(chooserPorts(roots), parent);
    // Cancel, closing the window and Escape all end with a result other than Accepted.
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.chosenPort();
}

} // namespace qlx8::serial
