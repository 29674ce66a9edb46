/*
 * Builds the main window and its secondary windows, sized for the room a window has on a screen.
 * Each secondary window gets the main window at construction and is hidden at once. All of them
 * are collected in a SecondaryWindows set, which attachWindows hands to the main window so it can
 * wire them to its controller.
 */
#include "app/start_up.h"

#include "device/window_room.h"

#include "program_editor/t_prog.h"
#include "service/t_secret.h"
#include "service/t_tune.h"
#include "traffic/t_traffic.h"

#include <QApplication>
#include <QScreen>

namespace qlx8::app {

std::unique_ptr<TMainProg> createWindows(int roomWidth, int roomHeight) {
    auto mainProg = std::make_unique<TMainProg>(roomWidth, roomHeight);
    SecondaryWindows windows;
    windows.ComProtocolDlg = new TComProtocolDlg(mainProg.get());
    windows.ComProtocolDlg->hide();
    windows.TUNE = new service::TTune(mainProg.get());
    windows.TUNE->hide();
    windows.SECRET = new service::TSecret(mainProg.get());
    windows.SECRET->hide();
    windows.Prog = new program_editor::TProg(mainProg.get());
    windows.Prog->hide();
    windows.Traffic = new traffic::TTraffic(mainProg.get());
    windows.Traffic->hide();
    windows.Trend = new trend::TTrend(mainProg.get());
    windows.Trend->hide();
    windows.Bus = new device::TBusOverview(mainProg.get());
    windows.Bus->hide();
    // attachWindows comes only after every window exists. It uses the settings dialog, tune and
    // secret windows without a null check, so these must be set here.
    mainProg->attachWindows(windows);
    return mainProg;
}

std::unique_ptr<TMainProg> createWindows() {
    // The room is the primary screen's available area less the frame the current style is
    // estimated to add.
    const QRect room = device::windowRoom(QGuiApplication::primaryScreen()->availableGeometry(),
                                          device::estimatedFrame(*QApplication::style()));
    return createWindows(room.width(), room.height());
}

} // namespace qlx8::app
