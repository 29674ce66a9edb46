#pragma once

#include "serial/network_address.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace qlx8::app {

// "Add network port": the kind of port (raw TCP, RFC 2217, Modbus TCP), its host and its TCP port
// (502 filled in for Modbus TCP). OK takes only an address that parses, and says what is wrong
// with any other, staying open.
class TNetworkPortDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNetworkPortDlg(QWidget* parent = nullptr);

    // The address accepted; nullopt before OK took one.
    const std::optional<serial::NetworkAddress>& address() const { return address_; }

    void accept() override;

private:
    void kindChanged();

    QComboBox* KindBox;
    QLineEdit* HostEdit;
    QLineEdit* PortEdit;
    QLabel* ProblemLabel;
    std::optional<serial::NetworkAddress> address_;
};

} // namespace qlx8::app
