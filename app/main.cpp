#include "app/command_line.h"
#include "app/start_up.h"
#include "app/window_screenshot.h"
#include "files/png_file.h"
#include "qlx8_version.h"
#include "traffic/link_log.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>

using namespace qlx8::app;

namespace {

// The window a screenshot shows: the editor when a program file was given,
// else the one named by --window.
QWidget& screenshotWindow(TMainProg& mainProg, const Options& options) {
    if (!options.programFile.empty())
        return *mainProg.secondaryWindows().Prog;
    if (options.screenshotWindow == "tune")
        return *mainProg.secondaryWindows().TUNE;
    if (options.screenshotWindow == "secret")
        return *mainProg.secondaryWindows().SECRET;
    if (options.screenshotWindow == "traffic")
        return *mainProg.secondaryWindows().Traffic;
    if (options.screenshotWindow == "trend")
        return *mainProg.secondaryWindows().Trend;
    if (options.screenshotWindow == "bus")
        return *mainProg.secondaryWindows().Bus;
    return mainProg;
}

// Saves a window as a PNG; false (with a message) when it cannot.
bool saveScreenshot(QWidget& window, const std::string& file) {
    const qlx8::files::WriteFailure failure = qlx8::files::writePngFile(windowScreenshot(window), file);
    if (!failure)
        return true;
    std::cerr << "qlx8-setup: cannot write the screenshot " << file << ": " << *failure << '\n';
    return false;
}

// Help and version are answered without a window; nullopt when the program starts.
std::optional<int> answeredWithoutWindows(const Options& options) {
    if (options.help) {
        std::cout << usageText();
        return 0;
    }
    if (options.version) {
        std::cout << "qlx8-setup " << QLX8_VERSION << '\n';
        return 0;
    }
    return std::nullopt;
}

// The trend's span, the windows asked for and the CSV log, before the loop starts.
void openRequestedWindows(TMainProg& mainProg, const Options& options) {
    const auto opens = [&options](const char* window) {
        return options.screenshotWindow == window ||
               std::find(options.openWindows.begin(), options.openWindows.end(), window) !=
                   options.openWindows.end();
    };
    if (options.trendSpan)
        mainProg.secondaryWindows().Trend->setSpan(*options.trendSpan);
    if (opens("traffic"))
        mainProg.TrafficBtClick();
    if (opens("trend"))
        mainProg.TrendBtClick();
    if (opens("bus"))
        mainProg.BusBtClick();
    if (!options.logFile.empty())
        mainProg.secondaryWindows().Trend->startLog(options.logFile, qlx8::trend::RotationRule{});
}

// Connects once the loop runs, then types what a service technician types once connected.
void connectWhenRunning(TMainProg& mainProg, const Options& options) {
    QTimer::singleShot(0, &mainProg, [&mainProg, &options] {
        mainProg.StartBtClick();
        if (!options.password.empty()) {
            mainProg.VersionPLDblClick();
            mainProg.surface().setText("Password", options.password);
        }
        if (!options.unlock.empty()) {
            mainProg.SecretSetupBtClick();
            mainProg.surface().setText("LockPassword", options.unlock);
            mainProg.serviceScreens().password().LockPasswordKeyPress();
        }
    });
}

void editProgramWhenRunning(TMainProg& mainProg, const std::string& file) {
    QTimer::singleShot(0, &mainProg, [&mainProg, file] {
        mainProg.ProgramBtClick();
        qlx8::program_editor::TProg& prog = *mainProg.secondaryWindows().Prog;
        prog.editor().loadFile(file);
        prog.editor().EditPBtClick();
    });
}

// After the given time: the screenshot asked for (exitCode 1 when it cannot be
// written), then every window closed, a warning box left open included, and the loop left.
void quitAfter(double seconds, TMainProg& mainProg, const Options& options, int& exitCode) {
    QTimer::singleShot(static_cast<int>(seconds * 1000), &mainProg, [&mainProg, &options, &exitCode] {
        if (!options.screenshot.empty() &&
            !saveScreenshot(screenshotWindow(mainProg, options), options.screenshot))
            exitCode = 1;
        QApplication::closeAllWindows();
        QApplication::quit();
    });
}

// Parses the command line, then shows the windows and runs the event loop; returns the exit status.
int run(int argc, char* argv[]) {
    const auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        std::cerr << "qlx8-setup: " << error->message << "\n\n" << usageText();
        return 2;
    }
    const Options& options = std::get<Options>(parsed);
    if (const auto answered = answeredWithoutWindows(options))
        return *answered;

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // Outlives the windows, whose engine it watches.
    qlx8::traffic::LinkLog linkLog(std::cerr);
    const std::unique_ptr<TMainProg> windows = createWindows();
    TMainProg& mainProg = *windows;
    if (qlx8::traffic::linkLogWanted(options.logLink, std::getenv("QLX8_LOG")))
        mainProg.controller().engine().addObserver(&linkLog);

    if (options.port && !mainProg.selectPort(*options.port)) {
        std::cerr << "qlx8-setup: COM" << *options.port << " is not among the listed ports\n";
        return 2;
    }
    if (options.networkPort)
        mainProg.portBox().addNetworkPort(*options.networkPort);
    mainProg.show();
    openRequestedWindows(mainProg, options);
    if (options.connect)
        connectWhenRunning(mainProg, options);
    if (!options.programFile.empty())
        editProgramWhenRunning(mainProg, options.programFile);

    int exitCode = 0;
    if (options.quitAfterSeconds)
        quitAfter(*options.quitAfterSeconds, mainProg, options, exitCode);
    const int loopResult = app.exec();
    return exitCode != 0 ? exitCode : loopResult;
}

} // namespace

// What nothing else catches ends the program with a message and status 1, not an abort.
int main(int argc, char* argv[]) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "qlx8-setup: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "qlx8-setup: unexpected failure\n";
    }
    return 1;
}
