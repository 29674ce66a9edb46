#pragma once

#include "app/port_entries.h"
#include "serial/rs485.h"

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace qlx8::app {

// "Port settings" of the port selected in the port box. A local port: whether it drives an
// RS-485 transceiver, and the milliseconds RTS is raised before and kept after sending. A network
// port: RS-485 is not offered (the device server drives its own line), and the port can be
// removed from the list.
class TPortSettingsDlg : public QDialog {
    Q_OBJECT
public:
    TPortSettingsDlg(const PortTarget& port, QWidget* parent = nullptr);

    serial::Rs485Settings rs485() const;
    // Remove was pressed (a network port).
    bool removeAsked() const { return removeAsked_; }

private:
    QCheckBox* Rs485Box;
    QSpinBox* DelayBeforeBox;
    QSpinBox* DelayAfterBox;
    bool removeAsked_ = false;
};

} // namespace qlx8::app
