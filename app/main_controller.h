#pragma once

#include "app/com_protocol_logic.h"
#include "app/connection.h"
#include "app/controller_survey.h"
#include "app/link_settings_model.h"
#include "app/main_state.h"
#include "device/device_state.h"
#include "device/main_decoder.h"
#include "device/panels.h"
#include "device/parameter_editor.h"
#include "device/shown_values.h"
#include "line/settings_file.h"
#include "modbus/scan_observer.h"
#include "modbus/transaction_engine.h"
#include "model/program_data.h"
#include "program_editor/prog_editor.h"
#include "service/service_screens.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qlx8::app {

// What the controller asks of the windows around it.
struct WindowHooks {
    // A modal warning box with one OK button.
    std::function<void(const std::string& text, const std::string& caption)> warn;
    // Something for the status bar changed (connection, port lost, a refused entry).
    std::function<void()> statusChanged;
    // A tune command restarted the controller's link: the tune window closes.
    std::function<void()> hideTuneWindow;
    // A box with OK and Cancel; `answer` gets true for OK. Without it the answer is Cancel.
    std::function<void(const std::string& text, const std::string& caption, std::function<void(bool)> answer)>
        confirm = {};
    // Where the port opens at Connect (see ConnectionHooks::aimPort).
    std::function<void(const PortTarget& target)> aimPort = {};
    // The window switched to the controller at `station` on the open line.
    std::function<void(int station)> controllerSwitched = {};
};

// The main window's logic without its widgets: connecting, the link, decoding
// and editing, and the settings dialog, wired to control surfaces, a serial
// port and two window timers. The Qt window feeds it clicks, timer ticks and
// port notifications; tests do the same with in-memory surfaces.
class MainController : private modbus::LinkEvents {
public:
    MainController(MainState& state, device::ControlSurface& mainWindow,
                   device::ControlSurface& settingsDialog, serial::ComPort& port, modbus::WindowTimer& timer1,
                   modbus::WindowTimer& timer2, WindowHooks hooks,
                   std::filesystem::path settingsFolder = line::settingsFolder());

    // The main window is shown for the first time: load the settings file. A file that cannot
    // be used is named with the reason in a box that asks whether later saves may replace it.
    void FormShow();
    // The window closes: a link ends as Disconnect ends it, polling and port together.
    void FormClose();
    void StartBtClick();
    // The ASCII box was clicked: the data length box follows the Modbus format, and while
    // connected the port takes its data length at once.
    void ComProtocolClick();
    // The Addr box changed: while connected the window switches to that controller.
    void ComAddrChange();
    // Another controller on the open line, by its station address: the whole window follows it
    // without reopening the port. Edits not confirmed by the old controller are dropped and named
    // in the status bar (a write on its way as sent, not confirmed), and nothing pending reaches
    // the new one; the values shown are emptied until read from it, the scan reads a whole pass
    // from the firmware version, silence is counted afresh, program transfers stop, the tune and
    // secret windows close, and the trend starts a new line. Without a link only the address
    // the next Connect uses changes.
    void switchController(int station);
    // Starts asking who answers at `addresses`: while connected as jobs beside the running scan,
    // else on a port of its own opened at the port and line the boxes show, each address given
    // the time-out a link at those settings starts with.
    std::unique_ptr<ControllerSurvey> findControllers(std::vector<int> addresses, SurveyProgressed progressed,
                                                      SurveyEnded ended);
    // Also notices when the controller stops answering, and when it answers again.
    void Timer1Tick();
    void Timer2Tick() { engine_.Timer2Tick(); }
    // An event of a main window control wired to a shared handler ("RUN1Click",
    // "RangeHi1KeyPress" for Enter in an edit box ...); itemIndex for combos. A control whose
    // value is not current takes none.
    void controlEvent(std::string_view handler, std::string_view control, int tag, int itemIndex = -1);
    // Esc in a parameter edit box: it shows the value last read again.
    void cancelEntry(std::string_view control);
    // The device went away under an open port, or a network port could not connect: stop as on
    // Disconnect.
    void portLost(const std::string& device);
    // The port box's selection changed: the line boxes show whether they set that port's line.
    void portSelected();
    // The service screens decode their scan steps from now on.
    void attachServiceScreens(service::ServiceScreens& screens) { service_ = &screens; }
    // A service screen's message (a refused entry and why, a wrong code, what became of a
    // command): the status bar shows it.
    void reportServiceMessage(const std::string& text);

    // The ramp/soak editor that the link reports program transfers and start patterns to.
    void attachProgramEditor(program_editor::ProgEditor* editor) { programEditor_ = editor; }
    model::ProgramData& program() { return program_; }
    // Sees every decoded answer and every end of the link (the trend window).
    void attachScanObserver(modbus::ScanObserver* observer) { scanObserver_ = observer; }

    ComProtocolLogic& settings() { return settings_; }
    modbus::TransactionEngine& engine() { return engine_; }

    // The port of the line: the one the link runs on while connected, else the one selected;
    // empty when none is.
    std::string linePortName() const;
    // What the status bar shows: state and port, or that no controller answers with these
    // settings (and the edits the last link closed on unwritten), then the link's counters, its
    // last error or, while nothing answers, what to check, and the last refused entry.
    std::string connectionSummary() const;
    std::string trafficSummary() const;

    // The station, framing and baud rate the link speaks with now.
    const modbus::LinkSettings& linkSettings() const { return linkSettings_.current(); }

private:
    // What the link reports.
    void decode(int step, modbus::LinkState& link, const modbus::RegisterWords& words, int count) override;
    void showVersion(const std::string& text) override;
    void showDiagnostic(const std::string& line) override;
    void setConnectionLamp(modbus::LampColor color) override;
    void blinkLamps(int blinkCounter, int channelCount) override;
    void settingsWordAcknowledged() override;
    void tuneWriteAcknowledged(std::uint16_t address, std::uint16_t value) override;
    void tuneWriteRefused(std::uint16_t address) override;
    void requestDisconnect() override;
    void programReadProgress(int percent) override;
    void programReadComplete() override;
    void programWriteProgress(int percent, bool done) override;
    void programTransferFailed(modbus::ProgramTransfer transfer, int position,
                               modbus::TransferFailure why) override;
    // The port closed, or another controller was chosen: a program transfer under way cannot
    // finish.
    void stopProgramTransfers(modbus::TransferFailure why);

    // The port's line and the link's address and format, while connected.
    std::optional<line::CommSettings> connectedSettings() const;
    // The port and line settings as the status bar names them: "COM5 9600 8N1 RTU",
    // "tcp://10.0.0.5:4001 RTU", "modbus-tcp://10.0.0.5:502 Modbus TCP".
    std::string portAndLineText() const;
    // Where the port box's selected entry opens.
    PortTarget selectedTarget() const;
    // Whether anything answers on the link; the values stop being current when nothing does.
    void followAnswers();
    void readValuesAgain();
    void statusChanged();
    // The refused-entry message stays while its box keeps the refused text on screen: a value
    // read from the controller, Esc, a valid entry or hiding the box ends it.
    void dropRefusedEntryIfGone();
    void dropRefusedEntry();
    void warnIf(const std::optional<std::string>& error);

    MainState& state_;
    device::ControlSurface& surface_;
    device::ControlHandle diagnosticLine_; // rewritten for every request
    serial::ComPort& port_;
    WindowHooks hooks_;
    model::ProgramData program_;
    device::DeviceState deviceState_;
    device::Panels panels_;
    device::MainDecoder decoder_;
    device::ShownValues values_;
    device::ParameterEditor editor_;
    LinkSettingsModel linkSettings_;
    ComProtocolLogic settings_;
    Connection connection_;
    modbus::TransactionEngine engine_;
    service::ServiceScreens* service_ = nullptr;
    std::string lostDevice_;
    bool awaitingConnection_ = false; // a network port opened and not seen connected yet
    bool controllerRestarting_ = false;
    bool controllerSilent_ = false; // connected, but nothing has answered for a while
    bool switched_ = false;         // the link's controller was chosen after it opened
    std::string refusedEntry_;
    std::string refusedControl_; // the edit box refusedEntry_ speaks of
    std::string unwrittenEdits_;
    program_editor::ProgEditor* programEditor_ = nullptr;
    modbus::ScanObserver* scanObserver_ = nullptr;
};

} // namespace qlx8::app
