#include "app/command_line.h"
#include "app/start_up.h"
#include "app/window_screenshot.h"

#include <QApplication>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>

#include <iostream>

using namespace qlx8::app;

namespace {

// Saves a window as a PNG; false (with a message) when it cannot.
bool saveScreenshot(QWidget& window, const std::string& file) {
    if (windowScreenshot(window).save(QString::fromStdString(file), "PNG"))
        return true;
    std::cerr << "qlx8-setup: cannot write the screenshot " << file << '\n';
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    const auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        std::cerr << "qlx8-setup: " << error->message << "\n\n" << usageText();
        return 2;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        std::cout << usageText();
        return 0;
    }
    if (options.version) {
        std::cout << "qlx8-setup " << QLX8_VERSION << '\n';
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    const std::unique_ptr<TMainProg> windows = createWindows(screen.width(), screen.height());
    TMainProg& mainProg = *windows;

    if (options.port && !mainProg.selectPort(*options.port)) {
        std::cerr << "qlx8-setup: COM" << *options.port << " is not among the listed ports\n";
        return 2;
    }
    mainProg.show();
    if (options.connect)
        QTimer::singleShot(0, &mainProg, [&mainProg] { mainProg.StartBtClick(); });
    qlx8::program_editor::TProg& prog = *mainProg.secondaryWindows().Prog;
    if (!options.programFile.empty()) {
        QTimer::singleShot(0, &mainProg, [&mainProg, &prog, file = options.programFile] {
            mainProg.ProgramBtClick();
            prog.editor().loadFile(file);
            prog.editor().EditPBtClick();
        });
    }
    QWidget& shown = options.programFile.empty() ? static_cast<QWidget&>(mainProg) : prog;

    int exitCode = 0;
    if (options.quitAfterSeconds) {
        QTimer::singleShot(static_cast<int>(*options.quitAfterSeconds * 1000), &mainProg, [&] {
            if (!options.screenshot.empty() && !saveScreenshot(shown, options.screenshot))
                exitCode = 1;
            // Close every window, a warning box left open included, then leave the loop.
            QApplication::closeAllWindows();
            QApplication::quit();
        });
    }
    const int loopResult = app.exec();
    return exitCode != 0 ? exitCode : loopResult;
}
