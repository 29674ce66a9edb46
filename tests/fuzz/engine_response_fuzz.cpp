// The transaction engine collecting answers byte by byte from the port, as it does on a real line: a
// request is in flight (the input chooses ASCII or RTU, and the read of any scan step or a write), it
// gets no answer and the input's bytes arrive instead, in pieces and with pauses between; until they
// have all come, the controller hears no request. Whatever arrives, the engine keeps its buffer bounded
// and, once the controller is back and the line quiet again, polls on and gets answers from the
// simulator.
#include "modbus/link_operations.h"
#include "modbus/scan_steps.h"
#include "modbus/transaction_engine.h"
#include "sim/in_memory_port.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/recording_timer.h"

#include <cstdlib>

namespace {

using namespace qlx8;

// The controller's settings word for RTU framing at station 1.
constexpr std::uint16_t kRtuSettingsWord = 0x0100 | (2 << 4) | (1 << 2) | 2 | 1;
constexpr std::uint16_t kSettingsWordRegister = 0x4820;
constexpr std::uint32_t kTicksToRecover = 400;
// Pauses between the input's pieces stop after this many ticks, the rest arrives at once: enough for
// an answer's time-out and the hold after a bad frame to end while the input still arrives (ASCII
// about 37 and 56 ticks, RTU 2 and 4); beyond, the link would only poll the silent controller over
// and over.
constexpr std::uint32_t kMaxAsciiInputTicks = 100;
constexpr std::uint32_t kMaxRtuInputTicks = 12;
// Choices of the request in flight: 0 the version read, 1..81 the read of step 0..80, above a write.
constexpr int kFirstWriteChoice = modbus::kStepCount;
constexpr std::uint16_t kWrittenRegister = 0x1030;

// The controller's registers as a fresh one holds them, one for each framing. Each input starts from a
// copy: copying into the same storage is much cheaper than building the model again.
struct Controller {
    explicit Controller(modbus::Mode mode) : fresh(sim::ModelConfig{}), model(fresh), server(model) {
        if (mode == modbus::Mode::Rtu)
            fresh.poke(kSettingsWordRegister, kRtuSettingsWord);
    }
    sim::RegisterModel fresh;
    sim::RegisterModel model;
    sim::ModbusServer server;
};

// The link as connecting leaves it, before the first Timer1 tick.
struct Link {
    Link(Controller& controller, modbus::Mode mode) : port(controller.server) {
        controller.model = controller.fresh;
        settings.mode = mode;
        port.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t count) {
            engine.SerialPort1Trigger(msg, handle, count);
        };
        port.setPortNumber(1);
        port.setOpen(true);
        state.timeoutTrigger = port.CreateTimeoutTimer();
        state.hasTimeoutTrigger = true;
        state.refreshPass = true;
        state.fullScan = true;
        state.connected = true;
        state.firstPollPending = true;
    }

    // Runs up to `ticks` ticks, stopping after the first in which something happened; the pause after
    // an ASCII time-out ends at once. Returns the ticks that passed.
    std::uint32_t runUpTo(std::uint32_t ticks) {
        const std::uint32_t passed = port.advanceToNextEvent(ticks);
        if (timer2.on)
            engine.Timer2Tick();
        if (state.line.received.size() > static_cast<std::size_t>(modbus::kMaxAsciiFrame) + 1)
            std::abort();
        return passed;
    }

    sim::InMemoryPort port;
    modbus::LinkState state;
    model::ProgramData program;
    modbus::LinkEvents events;
    test_support::RecordingTimer timer1{true};
    test_support::RecordingTimer timer2;
    modbus::LinkSettings settings;
    modbus::TransactionEngine engine{state, port, events, program, timer1, timer2, settings};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t start = input.byte();
    const modbus::Mode mode = (start & 1) != 0 ? modbus::Mode::Rtu : modbus::Mode::Ascii;
    static Controller ascii(modbus::Mode::Ascii);
    static Controller rtu(modbus::Mode::Rtu);
    Link link(mode == modbus::Mode::Rtu ? rtu : ascii, mode);
    const int choice = start >> 1;
    link.state.iScanStep = choice == 0 || choice >= kFirstWriteChoice ? modbus::kVersionStep : choice - 1;
    if (choice < kFirstWriteChoice) {
        // The first request's answer is lost.
        link.port.dropNextReplies(1);
        link.engine.Timer1Tick();
    } else {
        // The first read is answered; the write that follows it gets no echo.
        modbus::queueWrite(link.state, kWrittenRegister,
                           static_cast<std::uint16_t>(choice - kFirstWriteChoice));
        link.engine.Timer1Tick();
        link.port.dropNextReplies(1);
        link.runUpTo(1);
    }
    // Until the input has played, its bytes are all the line carries.
    link.port.cutOffController(true);
    const std::uint32_t maxInputTicks = mode == modbus::Mode::Rtu ? kMaxRtuInputTicks : kMaxAsciiInputTicks;
    for (std::uint32_t inputTicks = 0; !input.empty();) {
        const std::uint8_t piece = input.byte();
        link.port.injectInput(input.bytes(piece & 0x3F));
        const std::uint32_t pause = inputTicks < maxInputTicks ? 1U + (piece >> 6) : 0;
        for (std::uint32_t ticks = 0; ticks < pause;)
            ticks += link.runUpTo(pause - ticks);
        inputTicks += pause;
    }
    link.port.cutOffController(false);
    const int answersBefore = link.engine.counters().answers;
    for (std::uint32_t ticks = 0; ticks < kTicksToRecover && link.engine.counters().answers == answersBefore;)
        ticks += link.runUpTo(kTicksToRecover - ticks);
    if (link.engine.counters().answers == answersBefore)
        std::abort();
    return 0;
}
