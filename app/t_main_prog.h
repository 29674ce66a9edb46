#pragma once

#include "app/main_controller.h"
#include "app/main_state.h"
#include "app/qt_ui_dispatcher.h"
#include "app/qt_window_timer.h"
#include "app/t_com_protocol_dlg.h"
#include "app/t_find_controllers.h"
#include "app/t_port_box.h"
#include "app/t_settings_backup.h"
#include "device/form_widgets.h"
#include "device/form_window.h"
#include "device/t_bus_overview.h"
#include "program_editor/t_prog.h"
#include "serial/t_serial_port.h"
#include "service/service_screens.h"
#include "service/t_secret.h"
#include "service/t_tune.h"
#include "traffic/t_traffic.h"
#include "trend/t_trend.h"

#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <string>

namespace qlx8::app {

// The windows that start-up creates after the main window.
struct SecondaryWindows {
    TComProtocolDlg* ComProtocolDlg = nullptr;
    service::TTune* TUNE = nullptr;
    service::TSecret* SECRET = nullptr;
    program_editor::TProg* Prog = nullptr;
    traffic::TTraffic* Traffic = nullptr;
    trend::TTrend* Trend = nullptr;
    device::TBusOverview* Bus = nullptr;
};

// The main window MainProg: owns the shared state, the serial port and the
// two window timers; its controls come from the main form description.
class TMainProg : public QMainWindow {
    Q_OBJECT
public:
    // roomWidth/Height: the room the window has on its screen, for scaling.
    TMainProg(int roomWidth, int roomHeight);
    ~TMainProg() override;

    // Takes the windows created after this one and wires the main window's
    // logic to them and to its own controls.
    void attachWindows(const SecondaryWindows& windows);
    const SecondaryWindows& secondaryWindows() const { return windows_; }

    MainState& state() { return state_; }
    device::WidgetSurface& surface() { return form_->surface(); }
    device::FormWindow& form() { return *form_; }
    serial::TSerialPort& SerialPort1() { return *serialPort_; }
    QTimer& Timer1() { return timer1_; }
    QTimer& Timer2() { return timer2_; }

    // Selects the ComPort entry of port n; false when n is not listed.
    bool selectPort(int portNumber);
    // The port box with the network ports added and the port settings.
    TPortBox& portBox() { return *portBox_; }

    // Connect or Disconnect; refused while Find controllers holds the port.
    void StartBtClick();
    MainController& controller() { return *controller_; }
    // Opens "Find controllers". Its `stationsFound` signal hands out every list it found.
    void FindBtClick();
    TFindControllers& findControllers() { return *findControllers_; }
    void CommSetupBtClick();
    void ProgramBtClick();
    void SecretSetupBtClick();
    void VersionPLDblClick();
    // Opens the traffic monitor.
    void TrafficBtClick();
    void TrendBtClick();
    // Opens the bus overview.
    void BusBtClick();
    service::ServiceScreens& serviceScreens() { return *service_; }
    // Save settings, Compare with file, Restore from file.
    TSettingsBackup& settingsBackup() { return *settingsBackup_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void fillPortList();
    // The line boxes say whether they set the selected port's line.
    void portSelected();
    void connectHandlers();
    void connectEditors();
    void attachServiceScreens();
    void createStatusBar();
    void updateStatusBar();

    double scale_ = 1.0;       // of the 1024 x 768 layout to the screen
    device::FormWindow* form_; // owned by the window as its central widget
    MainState state_;
    QtUiDispatcher dispatcher_;
    QTimer timer1_;
    QTimer timer2_;
    QtWindowTimer timer1Control_{timer1_};
    QtWindowTimer timer2Control_{timer2_};
    std::unique_ptr<service::ServiceScreens> service_;
    // A child of the window, so it outlives the controller and the port: jobs it left in the link
    // still reach it when the port closes.
    TSettingsBackup* settingsBackup_ = nullptr;
    std::unique_ptr<MainController> controller_;
    // Declared after the controller, so it closes before the handlers it calls go.
    std::unique_ptr<serial::TSerialPort> serialPort_;
    TPortBox* portBox_ = nullptr;                 // a child of the ComPort box
    TFindControllers* findControllers_ = nullptr; // a child of the window
    std::vector<std::string> portListProblems_;   // told once the window shows
    QLabel* connectionLabel_ = nullptr;
    device::FittingLabel* trafficLabel_ = nullptr;
    SecondaryWindows windows_;
    // The parameter edit boxes, whose Esc puts back the value last read.
    QHash<const QObject*, std::string> entryBoxes_;
    bool shown_ = false;
};

} // namespace qlx8::app
