#include "app/start_up.h"

#include "app/secondary_windows.h"

namespace qlx8::app {

namespace {

QWidget* createWindow(const WindowShell& shell, TMainProg& owner, Qt::WindowFlags flags = Qt::Window) {
    auto* window = new device::FormWindow(shellForm(shell), 1.0, &owner, flags);
    window->hide();
    return window;
}

} // namespace

std::unique_ptr<TMainProg> createWindows(int screenWidth, int screenHeight) {
    auto mainProg = std::make_unique<TMainProg>(screenWidth, screenHeight);
    SecondaryWindows windows;
    windows.ComProtocolDlg = new TComProtocolDlg(mainProg.get());
    windows.ComProtocolDlg->hide();
    windows.TUNE = createWindow(kTune, *mainProg);
    windows.SECRET = createWindow(kSecret, *mainProg);
    windows.Prog = new program_editor::TProg(mainProg.get());
    windows.Prog->hide();
    mainProg->attachWindows(windows);
    return mainProg;
}

} // namespace qlx8::app
