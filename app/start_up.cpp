#include "app/start_up.h"

#include "program_editor/t_prog.h"
#include "service/t_secret.h"
#include "service/t_tune.h"

namespace qlx8::app {

std::unique_ptr<TMainProg> createWindows(int screenWidth, int screenHeight) {
    auto mainProg = std::make_unique<TMainProg>(screenWidth, screenHeight);
    SecondaryWindows windows;
    windows.ComProtocolDlg = new TComProtocolDlg(mainProg.get());
    windows.ComProtocolDlg->hide();
    windows.TUNE = new service::TTune(mainProg.get());
    windows.TUNE->hide();
    windows.SECRET = new service::TSecret(mainProg.get());
    windows.SECRET->hide();
    windows.Prog = new program_editor::TProg(mainProg.get());
    windows.Prog->hide();
    windows.Trend = new trend::TTrend(mainProg.get());
    windows.Trend->hide();
    mainProg->attachWindows(windows);
    return mainProg;
}

} // namespace qlx8::app
