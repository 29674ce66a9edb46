#pragma once

#include "device/bus_overview.h"
#include "device/bus_stations.h"

#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qlx8::device {

class FittingLabel;

// What the overview asks of the main window.
struct BusOverviewHooks {
    // The port of the line, named as the port box names it ("COM3", "tcp://10.0.0.5:4001").
    std::function<std::string()> port;
    // The controller the main window's Addr box selects.
    std::function<int()> selectedStation;
    // Sets the main window's Addr box to a station.
    std::function<void(int)> switchTo;
};

// The "Bus overview" window: one row per known controller on the line, with its name, the present
// and set value and the lamps of each channel, and how the line serves it. Rows are refreshed by
// background jobs on the main window's scan while the window is shown and connected; the selected
// controller is polled like the others, so every row comes from its own station's answers.
class TBusOverview : public QWidget {
    Q_OBJECT
public:
    enum Column { Address = 0, Name = 1, FirstChannel = 2, LinkHealth = FirstChannel + kMaxChannels };

    explicit TBusOverview(QWidget* parent);

    // Ties the window to the main window's link; the controllers, names and share are read from
    // `folder` and kept there.
    void attach(modbus::LinkState& link, std::filesystem::path folder, BusOverviewHooks hooks);
    // Controllers a search of the line found: each becomes a row of the line's port.
    void takeFound(const std::vector<FoundStation>& found);
    // Looks at the main window again: its port, its selected controller and whether it is connected.
    void followMainWindow();

    const BusOverview& overview() const { return *overview_; }
    // What went wrong with the file of controllers, or nothing.
    QString problem() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void loadRows();
    void rememberSelected();
    void showRows();
    void showRow(int r, const BusRow& row);
    void save();
    void addStation();
    void removeStation();
    void nameEdited(QTableWidgetItem* item);
    void rowChosen(int r, int column);

    QTableWidget* table_;
    QSpinBox* addressBox_;
    QSpinBox* shareBox_;
    FittingLabel* problem_;
    QString fileProblems_; // what was wrong with the file as read: lines kept but not used
    modbus::LinkState* link_ = nullptr;
    std::unique_ptr<BusOverview> overview_;
    BusStations stations_;
    std::filesystem::path folder_;
    BusOverviewHooks hooks_;
    std::string port_;               // whose controllers the rows show
    int selected_ = 0;               // the main window's controller, always a row
    std::vector<std::string> names_; // by row
    bool showing_ = false;           // the window fills items: their changes are no edits
};

} // namespace qlx8::device
