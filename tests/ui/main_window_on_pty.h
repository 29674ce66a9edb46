#pragma once

#include "app/start_up.h"
#include "tests/support/pty_pair.h"

#include <initializer_list>
#include <memory>

namespace qlx8::test_support {

// The program's windows at 1024 x 768 over a pseudo-terminal that the port list shows as COM3
// (and as any other COM numbers given). A test opens a fresh set in init() and closes it in
// cleanup(), the window first, then the port links and the terminal.
struct MainWindowOnPty {
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<PortLinks> ports;
    std::unique_ptr<app::TMainProg> mainProg;

    void openWindows(std::initializer_list<std::uint16_t> comNumbers = {3}) {
        pty = std::make_unique<PtyPair>();
        ports = std::make_unique<PortLinks>(true);
        for (const std::uint16_t com : comNumbers)
            ports->link(com, pty->slavePath());
        mainProg = app::createWindows(1024, 768);
    }
    void closeWindows() {
        mainProg.reset();
        ports.reset();
        pty.reset();
    }
};

} // namespace qlx8::test_support
