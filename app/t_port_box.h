#pragma once

#include "app/main_state.h"
#include "serial/network_address.h"
#include "serial/rs485.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QComboBox;

namespace qlx8::app {

// The main window's port box: the COM ports found and the network ports added, kept with the
// local ports' RS-485 settings in the settings folder, and the entries "Add network port…" and
// "Port settings…", which open their dialogs and then show the port selected before again. Only
// a choice in the open list (a click or Enter) opens a dialog: the arrow keys, the wheel and
// typing on the closed box stop at the last port.
class TPortBox : public QObject {
    Q_OBJECT
public:
    TPortBox(QComboBox& box, MainState& state, std::filesystem::path folder, std::function<void()> selected,
             std::function<void(const std::string& text)> warn);

    // Lists the COM ports present and the saved network ports; what was wrong with the file.
    std::vector<std::string> fill();
    // Selects port n's entry; false when it is not listed.
    bool selectPort(int portNumber);

    // What the dialogs do; each saves the list.
    void addNetworkPort(const serial::NetworkAddress& address);
    void removeNetworkPort(const serial::NetworkAddress& address);
    void setRs485(std::uint16_t portNumber, const serial::Rs485Settings& settings);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activated(int index);
    void list(int selected);
    void save();

    QComboBox& box_;
    MainState& state_;
    std::filesystem::path folder_;
    std::function<void()> selected_;
    std::function<void(const std::string& text)> warn_;
    int lastPort_ = -1; // the entry of the port selected before a dialog entry was chosen
    // The entry activated next was chosen in the open list, not by a key or the wheel on the box.
    bool chosenInList_ = false;
};

} // namespace qlx8::app
