/*
 * The application's main window. It scales the main form to the screen and builds the serial port
 * and lamp table. Once attachWindows hands it the secondary windows, it creates the MainController
 * and routes controls, timers and port notifications to it. The call order matters: the
 * constructor runs FormCreate, then attachWindows makes the controller, service screens, Find
 * controllers dialog, status bar, port list and connections in that order, because later steps use
 * controller_ and the status labels. After most controller calls, updateStatusBar refreshes the
 * connection and traffic text and lets the bus overview follow.
 */
#include "app/t_main_prog.h"

#include "app/indicator_table.h"
#include "device/form_widgets.h"
#include "device/main_form.h"
#include "device/screen_scale.h"
#include "device/window_room.h"
#include "line/settings_file.h"
#include "serial/port_map.h"
#include "serial/t_port_chooser.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>

#include <cmath>

namespace qlx8::app {

// dispatcher_ is built before the body runs, since FormCreate hands it to the serial port.
TMainProg::TMainProg(int roomWidth, int roomHeight) : dispatcher_(this) {
    setObjectName("MainProg");
    setWindowTitle(device::kMainCaption);
    // scale_ fits the design size into the given room. Both the form and, later, the status bar
    // height use it.
    scale_ = device::screenScale(roomWidth, roomHeight);
    form_ = new device::FormWindow(device::mainForm(), scale_, this, Qt::Widget);
    setCentralWidget(form_);
    FormCreate();
    device::keepInRoom(*this);
}

TMainProg::~TMainProg() {
    // The monitor outlives the engine it watches: it lets go first.
    if (windows_.Traffic != nullptr)
        windows_.Traffic->attach(nullptr);
}

void TMainProg::FormCreate() {
    serialPort_ = std::make_unique<serial::TSerialPort>(dispatcher_);
    serial::TSerialPort& port = *serialPort_;
    port.setBaud(9600);
    port.setParity(serial::Parity::Even);
    port.setDataBits(7);
    port.setStopBits(1);
    port.setOpenOnDemand(false);
    // The port obtains a port through this hook: TPortChooser asks the user, with roots taken from
    // the environment's port map.
    port.choosePort = [this] {
        return serial::TPortChooser::ask(serial::PortMapRoots::fromEnvironment(), this);
    };

    // The lamp table is read from the main form's surface, which the constructor has already
    // built.
    state_.indicatorTable = buildIndicatorTable(surface());

    // Timer1 runs while connected: it starts the scan and blinks the lamps, which
    // stand still without a connection, so an idle window does not wake for it.
    timer1_.setObjectName("Timer1");
    // Neither timer is started here; the controller receives timer1Control_ and timer2Control_ to
    // run them.
    timer1_.setInterval(500);
    timer2_.setObjectName("Timer2");
    timer2_.setInterval(1000);
    timer2_.setSingleShot(true);
}

void TMainProg::attachWindows(const SecondaryWindows& windows) {
    // Stored first, because the hooks and later steps look windows up in windows_.
    windows_ = windows;
    WindowHooks hooks;
    // The box opens once the current handler has finished: a modal loop inside
    // a port notification would let the next notifications run inside it.
    hooks.warn = [this](const std::string& text, const std::string& caption) {
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromStdString(text), caption = QString::fromStdString(caption)] {
                QMessageBox::warning(this, caption, text);
            },
            Qt::QueuedConnection);
    };
    hooks.confirm = [this](const std::string& text, const std::string& caption,
                           std::function<void(bool)> answer) {
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromStdString(text), caption = QString::fromStdString(caption),
             answer = std::move(answer)] {
                answer(QMessageBox::warning(this, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                            QMessageBox::Cancel) == QMessageBox::Ok);
            },
            Qt::QueuedConnection);
    };
    hooks.statusChanged = [this] { updateStatusBar(); };
    hooks.aimPort = [this](const PortTarget& target) {
        serialPort_->setNetworkAddress(target.network);
        serialPort_->setRs485(target.rs485);
    };
    hooks.controllerSwitched = [this](int station) {
        if (windows_.Traffic != nullptr)
            windows_.Traffic->stationSwitched(station);
    };
    hooks.hideTuneWindow = [this] {
        if (windows_.TUNE != nullptr)
            windows_.TUNE->hide();
    };
    // Built here rather than in the constructor, since it needs the settings dialog's surface.
    // Every later step uses controller_.
    controller_ =
        std::make_unique<MainController>(state_, surface(), windows.ComProtocolDlg->surface(), *serialPort_,
                                         timer1Control_, timer2Control_, std::move(hooks));
    // A port notification sends the next request before the captions, colours and bars its
    // answer changed are shaped and painted: they are applied once the notification is done.
    serialPort_->OnTrigger = [this, trigger = serialPort_->OnTrigger](std::uint16_t msg, std::uint16_t handle,
                                                                      std::uint16_t value) {
        // The wrapper keeps the handler OnTrigger held at this point and calls it inside the hold.
        // A handler assigned to OnTrigger later would replace the wrapper.
        const device::HeldUpdates held(surface());
        trigger(msg, handle, value);
    };
    windows.ComProtocolDlg->attach(controller_->settings());
    // Prog, Traffic, Trend and Bus may be null and are then skipped.
    if (windows.Prog != nullptr) {
        windows.Prog->attach(controller_->program(), state_.link);
        controller_->attachProgramEditor(&windows.Prog->editor());
    }
    if (windows.Traffic != nullptr)
        windows.Traffic->attach(&controller_->engine());
    if (windows.Trend != nullptr)
        controller_->attachScanObserver(&windows.Trend->assembler());
    if (windows.Bus != nullptr) {
        device::BusOverviewHooks busHooks;
        busHooks.port = [this] { return controller_->linePortName(); };
        busHooks.selectedStation = [this] { return form_->control<QSpinBox>("ComAddr")->value(); };
        busHooks.switchTo = [this](int address) { form_->control<QSpinBox>("ComAddr")->setValue(address); };
        windows.Bus->attach(state_.link, line::settingsFolder(), std::move(busHooks));
    }
    attachServiceScreens();
    // Searches go through the controller's findControllers, so the dialog never opens the port
    // itself.
    findControllers_ = new TFindControllers(this, [this](std::vector<int> addresses,
                                                         SurveyProgressed progressed, SurveyEnded ended) {
        return controller_->findControllers(std::move(addresses), std::move(progressed), std::move(ended));
    });
    // Choosing a controller switches to it; the refresh also lets the bus overview follow.
    connect(findControllers_, &TFindControllers::stationChosen, this, [this](int station) {
        controller_->switchController(station);
        updateStatusBar();
    });
    // The controllers a search found become rows of the bus overview.
    if (windows.Bus != nullptr)
        connect(findControllers_, &TFindControllers::stationsFound, windows.Bus,
                &device::TBusOverview::takeFound);
    // The status bar needs controller_ for its summaries. The port list is filled after it, since
    // selecting a port refreshes the status labels.
    createStatusBar();
    fillPortList();
    connectHandlers();
    connectEditors();
}

void TMainProg::attachServiceScreens() {
    service::ServiceHooks hooks;
    // TUNE and SECRET must be set; these hooks use them without a check.
    hooks.showTuneWindow = [this](bool shown) { windows_.TUNE->setVisible(shown); };
    hooks.showSecretWindow = [this](bool shown) { windows_.SECRET->setVisible(shown); };
    hooks.refused = [this](const std::string& reason) { controller_->reportServiceMessage(reason); };
    hooks.told = [this](const std::string& text) { controller_->reportServiceMessage(text); };
    service_ = std::make_unique<service::ServiceScreens>(
        surface(), windows_.TUNE->surface(), windows_.SECRET->surface(), state_.link, std::move(hooks));
    controller_->attachServiceScreens(*service_);
    windows_.TUNE->attach(*service_);
    windows_.SECRET->attach(*service_);
    // Every edit of Password is passed on, while LockPassword acts only on Enter.
    connect(form_->control<QLineEdit>("Password"), &QLineEdit::textChanged, this,
            [this] { service_->password().PasswordChange(); });
    connect(form_->control<QLineEdit>("LockPassword"), &QLineEdit::returnPressed, this, [this] {
        service_->password().LockPasswordKeyPress();
        updateStatusBar();
    });
}

void TMainProg::fillPortList() {
    const auto warn = [this](const std::string& text) {
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromStdString(text)] { QMessageBox::warning(this, "Ports", text); },
            Qt::QueuedConnection);
    };
    portBox_ = new TPortBox(
        *form_->control<QComboBox>("ComPort"), state_, line::settingsFolder(), [this] { portSelected(); },
        warn);
    // Problems found while filling are kept and shown once, when the window first appears.
    portListProblems_ = portBox_->fill();
}

void TMainProg::portSelected() {
    controller_->portSelected();
    // The tip is empty when the target takes the line settings; otherwise it says the four line
    // boxes do nothing for that device server.
    const PortTarget target = portTargetOf(state_, portEntryAt(state_, surface().itemIndex("ComPort")));
    const QString tip =
        setsLine(target)
            ? QString()
            : QString::fromStdString(portName(target) + ": the device server's own line settings apply; "
                                                        "these boxes set nothing on it");
    for (const char* box : {"ComBaudrate", "ComParity", "ComDataLen", "ComStopBit"})
        surface().widget(box)->setToolTip(tip);
    updateStatusBar();
}

void TMainProg::createStatusBar() {
    // The bar takes the rest of the design height below the form, so the two
    // together are as high as the screen the window was scaled for.
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->setFont(form_->font());
    // For example, a design height of 600 at scale 1.5 with a form 850 high gives a bar of 900 -
    // 850 = 50 pixels.
    bar->setFixedHeight(static_cast<int>(std::lround(device::kDesignHeight * scale_)) - form_->height());
    connectionLabel_ = new QLabel(this);
    connectionLabel_->setObjectName("StatusConnection");
    trafficLabel_ = new device::FittingLabel(this);
    trafficLabel_->setObjectName("StatusTraffic");
    trafficLabel_->setAlignment(Qt::AlignRight);
    // The counters, the last link error and a refused entry take the room the
    // connection leaves, so the reason an entry was refused stays on screen.
    bar->addWidget(connectionLabel_);
    bar->addWidget(trafficLabel_, 1);
    settingsBackup_ = new TSettingsBackup(this, bar, state_.link, controller_->linkSettings());
    updateStatusBar();
}

void TMainProg::updateStatusBar() {
    connectionLabel_->setText(QString::fromStdString(controller_->connectionSummary()));
    trafficLabel_->setText(QString::fromStdString(controller_->trafficSummary()));
    // Every change of the link, the port or the station comes by here.
    if (windows_.Bus != nullptr)
        windows_.Bus->followMainWindow();
}

void TMainProg::StartBtClick() {
    // One user of the port at a time: the search opened it on a thread of its own.
    if (findControllers_->holdsPort()) {
        QMessageBox::warning(this, "Warning",
                             "Find controllers is asking on this port. Cancel it, or wait until it is done, "
                             "then connect.");
        return;
    }
    controller_->StartBtClick();
    updateStatusBar();
}

void TMainProg::FindBtClick() {
    // Shown without a modal loop, so a search keeps running while the main window is used.
    findControllers_->show();
    findControllers_->raise();
    findControllers_->activateWindow();
}

bool TMainProg::selectPort(int portNumber) {
    return portBox_->selectPort(portNumber);
}

void TMainProg::connectHandlers() {
    // A Timer1 tick can change the connection and counters, so the bar is refreshed after each
    // one.
    connect(&timer1_, &QTimer::timeout, this, [this] {
        controller_->Timer1Tick();
        updateStatusBar();
    });
    connect(&timer2_, &QTimer::timeout, this, [this] { controller_->Timer2Tick(); });
    connect(form_->control<QPushButton>("StartBt"), &QPushButton::clicked, this, &TMainProg::StartBtClick);
    connect(form_->control<QCheckBox>("ComProtocol"), &QCheckBox::clicked, this, [this] {
        controller_->ComProtocolClick();
        updateStatusBar();
    });
    // Typed, turned or set by the program alike.
    connect(form_->control<QSpinBox>("ComAddr"), &QSpinBox::valueChanged, this, [this] {
        controller_->ComAddrChange();
        updateStatusBar();
    });
    connect(form_->control<QPushButton>("FindBt"), &QPushButton::clicked, this, &TMainProg::FindBtClick);
    connect(form_->control<QPushButton>("CommSetupBt"), &QPushButton::clicked, this,
            &TMainProg::CommSetupBtClick);
    connect(form_->control<QPushButton>("ProgramBt"), &QPushButton::clicked, this,
            &TMainProg::ProgramBtClick);
    connect(form_->control<QPushButton>("TrendBt"), &QPushButton::clicked, this, &TMainProg::TrendBtClick);
    connect(form_->control<QPushButton>("BusBt"), &QPushButton::clicked, this, &TMainProg::BusBtClick);
    connect(form_->control<QPushButton>("SecretSetupBt"), &QPushButton::clicked, this,
            &TMainProg::SecretSetupBtClick);
    connect(form_->control<QPushButton>("TrafficBt"), &QPushButton::clicked, this,
            &TMainProg::TrafficBtClick);
    // These version widgets get their double click and Enter through eventFilter.
    for (const char* name : {"VersionPL", "VersionLb", "Version"})
        surface().widget(name)->installEventFilter(this);
    // Ctrl+Q closes the window, which runs closeEvent and so FormClose.
    connect(new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Q), this), &QShortcut::activated, this,
            &QWidget::close);
}

void TMainProg::connectEditors() {
    // Only controls with a handler name in the form description are wired. Each event passes the
    // handler, name and tag, plus the chosen index for combo boxes, or -1 otherwise.
    for (const device::ControlSpec& spec : device::mainForm().controls) {
        if (spec.handler.empty())
            continue;
        QWidget* widget = surface().widget(spec.name);
        const std::string handler = spec.handler;
        const std::string name = spec.name;
        const int tag = spec.tag;
        auto event = [this, handler, name, tag](int itemIndex = -1) {
            controller_->controlEvent(handler, name, tag, itemIndex);
            updateStatusBar();
        };
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            connect(edit, &QLineEdit::returnPressed, this, [event] { event(); });
            // Entry boxes are remembered so eventFilter can tell them apart from the version
            // widgets.
            entryBoxes_.insert(edit, name);
            edit->installEventFilter(this);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget))
            connect(combo, &QComboBox::activated, this, [event](int index) { event(index); });
        else if (auto* button = qobject_cast<device::PanelButton*>(widget))
            connect(button, &device::PanelButton::clicked, this, [event] { event(); });
    }
}

bool TMainProg::eventFilter(QObject* watched, QEvent* event) {
    const auto entryBox = entryBoxes_.constFind(watched);
    if (entryBox != entryBoxes_.cend()) {
        // From an entry box only Esc is taken; other keys and events pass on.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return QMainWindow::eventFilter(watched, event);
        // Esc cancels the entry and is consumed, so it goes no further.
        controller_->cancelEntry(entryBox.value());
        updateStatusBar();
        return true;
    }
    // The firmware version: a double click, or Enter on it, opens the password box.
    const bool enter =
        event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                                              static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    // The only other widgets with this filter are the version widgets.
    if ((event->type() == QEvent::MouseButtonDblClick || enter) && watched->isWidgetType()) {
        VersionPLDblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainProg::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only; showing the window again does nothing more.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainProg::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMainProg::FormShow() {
    controller_->FormShow();
    if (portListProblems_.empty())
        return;
    std::string text = "Some saved ports could not be used:";
    for (const std::string& problem : portListProblems_)
        text += "\n" + problem;
    portListProblems_.clear();
    // Queued so the warning opens after the window is on screen, not inside its show event.
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(text)] { QMessageBox::warning(this, "Ports", text); },
        Qt::QueuedConnection);
}

void TMainProg::FormClose() {
    controller_->FormClose();
}

void TMainProg::CommSetupBtClick() {
    // The settings dialog opens only while connected; otherwise the button does nothing.
    if (state_.link.connected && windows_.ComProtocolDlg != nullptr)
        windows_.ComProtocolDlg->open();
}

void TMainProg::ProgramBtClick() {
    if (windows_.Prog != nullptr)
        windows_.Prog->show();
}

void TMainProg::TrafficBtClick() {
    if (windows_.Traffic == nullptr)
        return;
    windows_.Traffic->show();
    windows_.Traffic->raise();
}

void TMainProg::TrendBtClick() {
    if (windows_.Trend == nullptr)
        return;
    windows_.Trend->show();
    windows_.Trend->raise();
}

void TMainProg::BusBtClick() {
    if (windows_.Bus == nullptr)
        return;
    windows_.Bus->show();
    windows_.Bus->raise();
}

void TMainProg::SecretSetupBtClick() {
    service_->password().SecretSetupBtClick();
    // The focus goes to the box the password step needs next.
    surface().widget("LockPassword")->setFocus();
}

void TMainProg::VersionPLDblClick() {
    service_->password().VersionPLDblClick();
    surface().widget("Password")->setFocus();
}

} // namespace qlx8::app
