#include "app/t_port_box.h"

#include "app/port_entries.h"
#include "app/t_network_port_dlg.h"
#include "app/t_port_settings_dlg.h"
#include "serial/port_map.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QSignalBlocker>

#include <utility>

namespace qlx8::app {

TPortBox::TPortBox(QComboBox& box, MainState& state, std::filesystem::path folder,
                   std::function<void()> selected, std::function<void(const std::string& text)> warn)
    : QObject(&box), box_(box), state_(state), folder_(std::move(folder)), selected_(std::move(selected)),
      warn_(std::move(warn)) {
    connect(&box_, &QComboBox::activated, this, &TPortBox::activated);
    // Filters installed last see events first: these see a choice in the list before the box's
    // own list takes it and activates the entry.
    box_.installEventFilter(this);
    box_.view()->installEventFilter(this);
    box_.view()->viewport()->installEventFilter(this);
    connect(&box_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const PortEntryKind kind = portEntryAt(state_, index).kind;
        if (kind == PortEntryKind::Local || kind == PortEntryKind::Network || kind == PortEntryKind::None) {
            lastPort_ = index;
            box_.setToolTip(box_.currentText());
            if (selected_)
                selected_();
        }
    });
}

std::vector<std::string> TPortBox::fill() {
    state_.portNumbers = serial::listPresentPorts(serial::PortMapRoots::fromEnvironment());
    state_.portCount = static_cast<int>(state_.portNumbers.size());
    state_.savedPorts = line::loadSavedPorts(folder_);
    const bool any = state_.portCount > 0 || !state_.savedPorts.networkPorts.empty();
    list(any ? 0 : -1);
    return state_.savedPorts.problems;
}

void TPortBox::list(int selected) {
    {
        const QSignalBlocker quiet(box_);
        box_.clear();
        for (const std::string& text : portEntryTexts(state_))
            box_.addItem(QString::fromStdString(text));
        box_.setCurrentIndex(selected);
    }
    // The box is narrow on the form: its list opens as wide as its longest entry, and the box
    // names the port selected in full when pointed at.
    box_.view()->setMinimumWidth(box_.view()->sizeHintForColumn(0) + box_.view()->frameWidth() * 2);
    lastPort_ = selected;
    box_.setToolTip(box_.currentText());
    if (selected_)
        selected_();
}

bool TPortBox::selectPort(int portNumber) {
    for (int i = 0; i < state_.portCount; ++i) {
        if (state_.portNumbers[static_cast<std::size_t>(i)] == portNumber) {
            box_.setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Keys and wheel notches reach the box itself only while its list is closed; a click, Enter or
// space on an entry of the open list reaches the list's view (a key first as the shortcut
// override, which the list takes for Enter).
bool TPortBox::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (watched == &box_) {
        if (key || event->type() == QEvent::Wheel)
            chosenInList_ = false;
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease)
        chosenInList_ = true;
    if (key) {
        const int pressed = static_cast<QKeyEvent*>(event)->key();
        chosenInList_ = pressed == Qt::Key_Return || pressed == Qt::Key_Enter || pressed == Qt::Key_Space;
    }
    return false;
}

void TPortBox::activated(int index) {
    const bool inList = std::exchange(chosenInList_, false);
    const PortEntry entry = portEntryAt(state_, index);
    if (entry.kind != PortEntryKind::AddNetworkPort && entry.kind != PortEntryKind::PortSettings)
        return;
    if (!inList) {
        box_.setCurrentIndex(portEntryCount(state_) - 1);
        return;
    }
    // The dialog's entry names no port: the box shows the port selected before while it is open.
    const int before = lastPort_;
    box_.setCurrentIndex(before);
    if (entry.kind == PortEntryKind::AddNetworkPort) {
        auto* dialog = new TNetworkPortDlg(box_.window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this, dialog] { addNetworkPort(*dialog->address()); });
        dialog->open();
        return;
    }
    const PortEntry port = portEntryAt(state_, before);
    if (port.kind != PortEntryKind::Local && port.kind != PortEntryKind::Network) {
        warn_("Select a port first: its settings are then shown.");
        return;
    }
    auto* dialog = new TPortSettingsDlg(portTargetOf(state_, port), box_.window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, port] {
        if (port.kind == PortEntryKind::Network) {
            if (dialog->removeAsked())
                removeNetworkPort(port.address);
        } else {
            setRs485(port.number, dialog->rs485());
        }
    });
    dialog->open();
}

void TPortBox::addNetworkPort(const serial::NetworkAddress& address) {
    if (line::addNetworkPort(state_.savedPorts, address))
        save();
    list(networkEntryIndex(state_, address));
}

void TPortBox::removeNetworkPort(const serial::NetworkAddress& address) {
    const PortEntry selected = portEntryAt(state_, box_.currentIndex());
    if (!line::removeNetworkPort(state_.savedPorts, address))
        return;
    save();
    // The COM entries come first and keep their places; a network port selected moves up or goes.
    int index = selected.kind == PortEntryKind::Network ? networkEntryIndex(state_, selected.address)
                                                        : box_.currentIndex();
    if (index < 0 && (state_.portCount > 0 || !state_.savedPorts.networkPorts.empty()))
        index = 0;
    list(index);
}

void TPortBox::setRs485(std::uint16_t portNumber, const serial::Rs485Settings& settings) {
    if (settings.enabled)
        state_.savedPorts.rs485Ports[portNumber] = settings;
    else
        state_.savedPorts.rs485Ports.erase(portNumber);
    save();
}

void TPortBox::save() {
    if (const std::optional<std::string> failure = line::saveSavedPorts(folder_, state_.savedPorts))
        warn_(*failure);
}

} // namespace qlx8::app
