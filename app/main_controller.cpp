/*
 * Joins the main window to the link engine, the serial port and the device-side helpers, and keeps
 * the status texts the window shows. The constructor gives the helpers hooks back into this
 * controller and routes the port's trigger, close and device-lost events to the engine and the
 * connection. Handlers change the link settings or flags and then call statusChanged. The window
 * refreshes from that hook, using connectionSummary and trafficSummary, which read flags such as
 * controllerSilent_, switched_, lostDevice_ and the refused-entry text. The engine calls back here
 * as it decodes answers, acknowledges writes and moves program transfers.
 */
#include "app/main_controller.h"

#include "app/data_length_box.h"
#include "app/unwritten_edits.h"
#include "device/value_names.h"
#include "modbus/link_operations.h"
#include "modbus/read_outcome.h"
#include "serial/tick_clock.h"

#include <algorithm>

namespace qlx8::app {

namespace {

// Tune-screen writes whose echo changes the link: a restart of the
// controller's communication, and a reset of its settings to the defaults.
constexpr std::uint16_t kCommunicationRestart = 18463;
constexpr std::uint16_t kSettingsReset = 18418;

device::Rgb lampRgb(modbus::LampColor color) {
    switch (color) {
    case modbus::LampColor::Grey:
        return {128, 128, 128};
    case modbus::LampColor::Green:
        return {0, 255, 0};
    case modbus::LampColor::Red:
        return {255, 0, 0};
    }
    // Reached only for a value outside the three handled colours, shown as grey.
    return {128, 128, 128};
}

} // namespace

MainController::MainController(MainState& state, device::ControlSurface& mainWindow,
                               device::ControlSurface& settingsDialog, serial::ComPort& port,
                               modbus::WindowTimer& timer1, modbus::WindowTimer& timer2, WindowHooks hooks,
                               std::filesystem::path settingsFolder)
    : state_(state), surface_(mainWindow), diagnosticLine_(mainWindow.handle("ErrMessage")), port_(port),
      hooks_(std::move(hooks)), panels_(mainWindow, deviceState_, state.link),
      decoder_(mainWindow, deviceState_,
               device::DeviceHooks{[this](bool on) { settings_.showAutoSync(on); },
                                   [this](bool startStep, const std::array<std::uint16_t, 8>& words) {
                                       // A program start read that arrives with no editor attached
                                       // is dropped.
                                       if (programEditor_ != nullptr)
                                           programEditor_->programStartRead(startStep, words);
                                   },
                                   {}}),
      values_(mainWindow, deviceState_),
      editor_(mainWindow, deviceState_, state.link,
              device::DeviceHooks{{},
                                  {},
                                  [this](const std::string& control, const std::string& reason) {
                                      // The refused control is kept with its reason, so
                                      // dropRefusedEntryIfGone can drop the message once that
                                      // control no longer shows the refusal.
                                      refusedControl_ = control;
                                      refusedEntry_ = reason;
                                      statusChanged();
                                  }}),
      settings_(settingsDialog, mainWindow, state.link, linkSettings_, std::move(settingsFolder),
                [this] { return connectedSettings(); }),
      connection_(state, mainWindow, port, timer1,
                  ConnectionHooks{hooks_.warn, [this](bool shown) { panels_.statusPanel(shown); },
                                  [this](const DroppedEdits& edits) {
                                      unwrittenEdits_ = unwrittenSummary(edits);
                                      statusChanged();
                                  },
                                  [this] {
                                      // When the link ends, the scan observer is told, values are
                                      // marked not current, silence is forgotten, the refused
                                      // message is dropped and every queued job is failed.
                                      if (scanObserver_ != nullptr)
                                          scanObserver_->linkEnded();
                                      values_.markNotCurrent();
                                      controllerSilent_ = false;
                                      dropRefusedEntry();
                                      modbus::failAllJobs(state_.link);
                                      statusChanged();
                                  },
                                  hooks_.aimPort}),
      engine_(state.link, port, *this, program_, timer1, timer2, linkSettings_.current()) {
    panels_.initialiseDisplay();
    values_.markNotCurrent(); // nothing read yet
    // The size of a request depends on the channel count the link last learned.
    engine_.setRequestWords([this](const modbus::Request& request) {
        return device::requestInWords(request, state_.link.channelCount);
    });
    port_.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
        engine_.SerialPort1Trigger(msg, handle, data);
    };
    // A port closing under the link also ends any program transfer and fails every queued job.
    port_.OnPortClose = [this] {
        connection_.SerialPort1PortClose();
        stopProgramTransfers(modbus::TransferFailure::LinkClosed);
        modbus::failAllJobs(state_.link);
    };
    port_.OnDeviceLost = [this](const std::string& device) { portLost(device); };
}

void MainController::FormShow() {
    const std::optional<std::string> error = settings_.loadSettings();
    // Redrawn even when loading failed.
    showLineBoxes(surface_, selectedTarget()); // the settings loaded set the data length box's state
    if (!error)
        return;
    const std::string text = *error +
                             "\n\nThe settings shown do not come from this file, and it is kept as it is."
                             "\nOK: the settings you save next replace it."
                             "\nCancel: keep it; settings are not saved.";
    // With no confirm hook, the load error is only shown as a warning.
    if (hooks_.confirm)
        hooks_.confirm(text, "Settings file", [this](bool replace) {
            // Only OK lets the next save overwrite the file that failed to load; Cancel keeps it
            // from being overwritten.
            if (replace)
                settings_.allowReplacingFile();
        });
    else
        warnIf(error);
}

void MainController::FormClose() {
    // With a link, a full disconnect; a port open without a link is only closed.
    if (state_.link.connected)
        connection_.disconnect();
    else if (port_.isOpen())
        port_.setOpen(false);
}

void MainController::StartBtClick() {
    const bool connecting = !state_.link.connected;
    // The same button also disconnects; this preparation runs only when there is no link yet.
    if (connecting) {
        engine_.resetCounters();
        lostDevice_.clear();
        controllerRestarting_ = false;
        unwrittenEdits_.clear();
        switched_ = false;
        dropRefusedEntry();
        // A new link speaks as the connection boxes show, however they were set.
        const PortTarget target = selectedTarget();
        // The gateway flag is set before takeForConnect calls setMode, because setMode turns the
        // framing into Modbus TCP only while the flag is set.
        linkSettings_.setThroughGateway(target.network &&
                                        target.network->kind == serial::NetworkKind::ModbusTcp);
        linkSettings_.takeForConnect(surface_);
        // Cleared by Timer1Tick once the port stops connecting; until then a lost port is reported
        // as "Cannot connect to".
        awaitingConnection_ = target.network.has_value();
    }
    connection_.StartBtClick();
    // Nothing from the last link, or from another address, may pass for this controller's.
    if (connecting && state_.link.connected)
        values_.clear();
    statusChanged();
}

void MainController::ComProtocolClick() {
    const bool ascii = surface_.checked("ComProtocol");
    linkSettings_.setMode(ascii ? modbus::Mode::Ascii : modbus::Mode::Rtu);
    // Under RTU the data length box is disabled.
    followModbusFormat(surface_, "ComDataLen", ascii ? line::kAscii : line::kRtu);
    showLineBoxes(surface_, selectedTarget());
    connection_.dataLengthChanged();
    statusChanged();
}

void MainController::ComAddrChange() {
    switchController(surface_.position("ComAddr"));
}

void MainController::switchController(int station) {
    const std::uint8_t old = linkSettings().stationAddress;
    linkSettings_.setStationAddress(station);
    const std::uint8_t now = linkSettings().stationAddress;
    // An out-of-range position is replaced in the box by the station actually used, 1.
    if (surface_.position("ComAddr") != now)
        surface_.setPosition("ComAddr", now);
    // Without a link, or with the station unchanged, only the status is refreshed.
    if (!state_.link.connected || now == old) {
        statusChanged();
        return;
    }
    modbus::LinkState& link = state_.link;
    // Edits still waiting for the old station are taken off the link and kept only as a summary in
    // the status text.
    unwrittenEdits_ = unwrittenSummary(takeUnwrittenEdits(link, old));
    stopProgramTransfers(modbus::TransferFailure::ControllerSwitched);
    modbus::switchController(link);
    // The old controller's error counts must not mark the new one as silent.
    engine_.forgetControllerErrors();
    controllerSilent_ = false;
    switched_ = true;
    dropRefusedEntry();
    values_.clear();
    if (scanObserver_ != nullptr)
        scanObserver_->controllerSwitched();
    if (service_ != nullptr)
        service_->controllerSwitched();
    if (hooks_.controllerSwitched)
        hooks_.controllerSwitched(now);
    statusChanged();
}

std::unique_ptr<ControllerSurvey>
MainController::findControllers(std::vector<int> addresses, SurveyProgressed progressed, SurveyEnded ended) {
    // With a link, the search shares it; otherwise it opens the selected port itself, with the
    // framing a connection would use.
    if (state_.link.connected)
        return std::make_unique<LinkSurvey>(state_.link, std::move(addresses), std::move(progressed),
                                            std::move(ended));
    SurveyPort where{portLineOf(state_, surface_)};
    const bool gateway =
        where.line.target.network && where.line.target.network->kind == serial::NetworkKind::ModbusTcp;
    where.mode = gateway                           ? modbus::Mode::Tcp
                 : surface_.checked("ComProtocol") ? modbus::Mode::Ascii
                                                   : modbus::Mode::Rtu;
    where.timeout =
        modbus::responseTicksFor({1, where.mode, surface_.itemIndex("ComBaudrate")}) * serial::kTickLength;
    return std::make_unique<PortSurvey>(std::move(where), std::move(addresses), std::move(progressed),
                                        std::move(ended));
}

void MainController::Timer1Tick() {
    // A pending network connect is over once the port stops connecting.
    if (awaitingConnection_ && !port_.connecting())
        awaitingConnection_ = false;
    engine_.Timer1Tick();
    followAnswers();
}

void MainController::followAnswers() {
    const bool silent = state_.link.connected && modbus::nothingAnswers(engine_.counters());
    // Acts only when the state changes, so values are marked stale or read again once per change,
    // not on every tick.
    if (silent == controllerSilent_)
        return;
    controllerSilent_ = silent;
    if (silent)
        values_.markNotCurrent();
    else
        readValuesAgain();
    statusChanged();
}

// Each value is current again once it is read again: the status steps come round by themselves,
// the parameters with a pass, and the firmware version, read once on connecting, by a job.
void MainController::readValuesAgain() {
    modbus::requestParameterPass(state_.link);
    modbus::addJob(state_.link,
                   modbus::readJob(device::kFirmwareVersion, 1, [this](const modbus::JobResult& result) {
                       // The version is shown only from a read that succeeded with at least one
                       // word.
                       if (!result.failure && !result.words.empty())
                           showVersion(modbus::versionText(result.words[0]));
                   }));
}

void MainController::controlEvent(std::string_view handler, std::string_view control, int tag,
                                  int itemIndex) {
    // Nothing is written on the strength of a value that is not current: the channel switches
    // and auto-tune buttons write what they show toggled.
    if (!surface_.enabled(control))
        return;
    // Handler names are matched literally; an unknown name changes nothing except the
    // refused-entry check below.
    if (handler == "RangeHi1KeyPress")
        editor_.RangeHi1KeyPress(control, tag);
    else if (handler == "Input1Change")
        editor_.Input1Change(tag, itemIndex);
    else if (handler == "ProgDispSV2Change")
        editor_.ProgDispSV2Change(tag, itemIndex);
    else if (handler == "RUN1Click")
        editor_.RUN1Click(tag);
    else if (handler == "AT1Click")
        editor_.AT1Click(tag);
    else if (handler == "Ch1EnPLClick")
        editor_.Ch1EnPLClick(tag);
    else if (handler == "DEGCClick")
        editor_.DEGCClick(tag);
    dropRefusedEntryIfGone();
}

void MainController::cancelEntry(std::string_view control) {
    editor_.cancelEntry(control);
    dropRefusedEntryIfGone();
}

void MainController::portLost(const std::string& device) {
    // While a network connect is pending, the loss means the connection never came up.
    lostDevice_ = (awaitingConnection_ ? "Cannot connect to " : "Port lost: ") + device;
    awaitingConnection_ = false;
    if (state_.link.connected)
        connection_.disconnect();
    statusChanged();
}

void MainController::portSelected() {
    showLineBoxes(surface_, selectedTarget());
}

std::string MainController::linePortName() const {
    const PortTarget target = state_.link.connected ? connection_.target() : selectedTarget();
    // Port number 0 with no network address means no port is chosen, which gives an empty name.
    return target.number == 0 && !target.network ? std::string() : portName(target);
}

PortTarget MainController::selectedTarget() const {
    return portTargetOf(state_, portEntryAt(state_, surface_.itemIndex("ComPort")));
}

void MainController::reportServiceMessage(const std::string& text) {
    refusedControl_.clear(); // a service box, cleared as it closes: the message stays until the link changes
    refusedEntry_ = text;
    statusChanged();
}

void MainController::decode(int step, modbus::LinkState& link, const modbus::RegisterWords& words,
                            int count) {
    // Each answer goes first to the decoder, then to the service screens and scan observer if they
    // are attached; afterwards the refused message is checked again.
    decoder_.decode(step, link, words, count);
    if (service_ != nullptr)
        service_->decode(step, words, count);
    if (scanObserver_ != nullptr)
        scanObserver_->scanAnswer(step, link, words, count);
    dropRefusedEntryIfGone();
}

void MainController::showVersion(const std::string& text) {
    surface_.setText("Version", text);
    surface_.setReadOnly("Version", true);
    // Marks the version field current, as a value read from the controller.
    device::markCurrent(surface_, "Version");
}

void MainController::showDiagnostic(const std::string& line) {
    surface_.setText(diagnosticLine_, line);
}

void MainController::setConnectionLamp(modbus::LampColor color) {
    surface_.setColor("ConnectStatus", lampRgb(color));
}

void MainController::blinkLamps(int blinkCounter, int channelCount) {
    decoder_.blinkLamps(blinkCounter, channelCount);
}

void MainController::settingsWordAcknowledged() {
    settings_.settingsWordAcknowledged();
    showLineBoxes(surface_, selectedTarget());
}

void MainController::tuneWriteAcknowledged(std::uint16_t address, std::uint16_t value) {
    if (service_ != nullptr)
        service_->tuneWriteAcknowledged(address, value);
    if (address == kCommunicationRestart) {
        // The controller restarts: the link closes as on any disconnect, so the window never
        // offers "Disconnect" for a closed port.
        connection_.disconnect();
        controllerRestarting_ = true;
        if (hooks_.hideTuneWindow)
            hooks_.hideTuneWindow();
        surface_.setVisible("PasswordPL", false);
        surface_.setVisible("VersionPL", true);
        statusChanged();
    } else if (address == kSettingsReset) {
        // A reset of the controller's settings also resets the saved settings and redraws the line
        // boxes; a failure is shown as a warning.
        warnIf(settings_.resetSettings());
        showLineBoxes(surface_, selectedTarget());
    }
}

void MainController::tuneWriteRefused(std::uint16_t address) {
    if (service_ != nullptr)
        service_->tune().writeAnswered(address, false);
}

void MainController::requestDisconnect() {
    connection_.disconnect();
}

void MainController::programReadProgress(int percent) {
    if (programEditor_ != nullptr)
        programEditor_->programReadProgress(percent);
}

void MainController::programReadComplete() {
    if (programEditor_ != nullptr)
        programEditor_->programReadComplete();
}

void MainController::programWriteProgress(int percent, bool done) {
    if (programEditor_ != nullptr)
        programEditor_->programWriteProgress(percent, done);
}

void MainController::programTransferFailed(modbus::ProgramTransfer transfer, int position,
                                           modbus::TransferFailure why) {
    if (programEditor_ != nullptr)
        programEditor_->programTransferFailed(transfer, position, why);
}

void MainController::stopProgramTransfers(modbus::TransferFailure why) {
    modbus::LinkState& link = state_.link;
    // The write is stopped before the read; each position is taken before its transfer is stopped
    // and is what the editor is told.
    if (link.programWriteActive) {
        const int position = link.programWritePos;
        modbus::stopProgramTransfer(link, modbus::ProgramTransfer::Write);
        programTransferFailed(modbus::ProgramTransfer::Write, position, why);
    }
    if (link.programReadActive) {
        const int step = link.iScanStep;
        modbus::stopProgramTransfer(link, modbus::ProgramTransfer::Read);
        programTransferFailed(modbus::ProgramTransfer::Read, step, why);
    }
}

std::optional<line::CommSettings> MainController::connectedSettings() const {
    if (!state_.link.connected)
        return std::nullopt;
    const modbus::LinkSettings link = linkSettings();
    // The line in use, with the current station in place of the line's own address.
    line::CommSettings settings = connection_.lineInUse();
    settings.address = link.stationAddress;
    // Through a gateway the controller's own framing is the ASCII box's.
    const bool rtu =
        link.mode == modbus::Mode::Tcp ? !surface_.checked("ComProtocol") : link.mode == modbus::Mode::Rtu;
    settings.modbusIndex = rtu ? line::kRtu : line::kAscii;
    return settings;
}

std::string MainController::portAndLineText() const {
    const PortTarget& target = connection_.target();
    // A local port may have been picked in the port chooser at Connect: the port knows which.
    const std::string port = target.network ? portName(target) : "COM" + std::to_string(port_.portNumber());
    const std::string framing(modbus::modeName(linkSettings().mode));
    // When the target does not set the line, only the port and framing are shown.
    if (!setsLine(target))
        return port + " " + framing;
    const char parity = port_.parity() == serial::Parity::None   ? 'N'
                        : port_.parity() == serial::Parity::Even ? 'E'
                                                                 : 'O';
    // Baud, then data bits, parity letter and stop bits together: 9600 baud, 8 data bits, no
    // parity and 1 stop bit give "9600 8N1".
    return port + " " + std::to_string(port_.baud()) + " " + std::to_string(port_.dataBits()) + parity +
           std::to_string(port_.stopBits()) + " " + framing;
}

void MainController::statusChanged() {
    if (hooks_.statusChanged)
        hooks_.statusChanged();
}

void MainController::dropRefusedEntryIfGone() {
    if (refusedControl_.empty())
        return;
    // The refused message stays only while its control is still in the device state's refused list
    // and still shown; otherwise it is dropped and the status refreshed.
    const bool marked = std::ranges::find(deviceState_.refusedEntries, device::controlKey(refusedControl_)) !=
                        deviceState_.refusedEntries.end();
    if (marked && surface_.shown(refusedControl_))
        return;
    dropRefusedEntry();
    statusChanged();
}

void MainController::dropRefusedEntry() {
    refusedEntry_.clear();
    refusedControl_.clear();
}

void MainController::warnIf(const std::optional<std::string>& error) {
    if (error && hooks_.warn)
        hooks_.warn(*error, "Error");
}

std::string MainController::connectionSummary() const {
    // The first matching case wins, in this order: lost port, still connecting, controller
    // restarting, disconnected, silent, switched, connected. lostDevice_ stays until the next
    // Connect.
    std::string text;
    if (!lostDevice_.empty()) {
        text = lostDevice_;
    } else if (state_.link.connected && port_.connecting()) {
        text = "Connecting to " + portName(connection_.target());
    } else if (controllerRestarting_) {
        text = "Disconnected: the controller is restarting";
    } else if (!state_.link.connected) {
        text = "Disconnected";
    } else if (controllerSilent_) {
        text = "No answer at address " + std::to_string(linkSettings().stationAddress) + ": " +
               portAndLineText();
    } else if (switched_) {
        text =
            "Switched to station " + std::to_string(linkSettings().stationAddress) + ": " + portAndLineText();
    } else {
        text =
            "Connected: " + portAndLineText() + ", address " + std::to_string(linkSettings().stationAddress);
    }
    // A summary of edits left unwritten is added to whichever case was chosen.
    if (!unwrittenEdits_.empty())
        text += "  " + unwrittenEdits_;
    return text;
}

std::string MainController::trafficSummary() const {
    const modbus::LinkCounters& c = engine_.counters();
    // The counters come first, then the silence hint or the last error, then the line description
    // and the refused-entry text when they are not empty, each after two spaces.
    std::string text = "Requests " + std::to_string(c.requests) + "  Answers " + std::to_string(c.answers) +
                       "  Time-outs " + std::to_string(c.timeouts) + "  Bad frames " +
                       std::to_string(c.badFrames);
    // While nothing answers, what to do about it takes the place of the last error.
    if (controllerSilent_)
        text += "  Check the settings or try `qlx8ctl probe`";
    else if (!c.lastError.empty())
        text += "  Last error: " + c.lastError;
    const std::string line = modbus::describeLine(state_.link.line.knowledge);
    if (!line.empty())
        text += "  " + line;
    if (!refusedEntry_.empty())
        text += "  " + refusedEntry_;
    return text;
}

} // namespace qlx8::app
