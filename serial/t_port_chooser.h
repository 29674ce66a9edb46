#pragma once

#include "serial/port_map.h"

#include <QDialog>

#include <cstdint>
#include <optional>

class QComboBox;

namespace qlx8::serial {

// "Select Port": offered when a port is opened without a number.
class TPortChooser : public QDialog {
    Q_OBJECT
public:
    TPortChooser(const std::vector<std::uint16_t>& ports, QWidget* parent = nullptr);

    // The port of the selected entry, if any.
    std::optional<std::uint16_t> chosenPort() const;

    // Shows the chooser modally over the ports found now; nullopt on Cancel.
    static std::optional<std::uint16_t> ask(const PortMapRoots& roots, QWidget* parent);

private:
    QComboBox* PortList;
};

} // namespace qlx8::serial
