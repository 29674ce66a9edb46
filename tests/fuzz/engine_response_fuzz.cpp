// The transaction engine collecting answers byte by byte from the port, as it does on a real line: a scan
// runs against the simulator for a while (which request is in flight depends on the input), then the
// request in flight gets no answer and the input's bytes arrive instead, in pieces and with pauses between.
// Whatever arrives, the engine keeps its buffer bounded and, once the line is quiet again, polls on and
// gets answers.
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
constexpr int kTicksToRecover = 400;
constexpr int kMaxTicksBefore = 31;

struct Link {
    Link(const sim::RegisterModel& fresh, modbus::Mode mode) : model(fresh), server(model), port(server) {
        settings.mode = mode;
        if (mode == modbus::Mode::Rtu)
            model.poke(kSettingsWordRegister, kRtuSettingsWord);
        port.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t count) {
            engine.SerialPort1Trigger(msg, handle, count);
        };
        port.setPortNumber(1);
        port.setOpen(true);
        state.timeoutTrigger = port.CreateTimeoutTimer();
        state.hasTimeoutTrigger = true;
        state.iScanStep = modbus::kVersionStep;
        state.refreshPass = true;
        state.fullScan = true;
        state.connected = true;
        state.firstPollPending = true;
        engine.Timer1Tick();
    }

    void tick() {
        port.advance(1);
        if (timer2.on)
            engine.Timer2Tick();
        const std::size_t limit = static_cast<std::size_t>(modbus::kMaxAsciiFrame) + 1;
        if (state.rxBuffer.size() > limit)
            std::abort();
    }

    sim::RegisterModel model;
    sim::ModbusServer server;
    sim::InMemoryPort port;
    modbus::LinkState state;
    program_editor::ProgramData program;
    modbus::LinkEvents events;
    test_support::RecordingTimer timer1{true};
    test_support::RecordingTimer timer2;
    modbus::LinkSettings settings;
    modbus::TransactionEngine engine{
        state, port, events, program, timer1, timer2, [this] { return settings; }};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t start = input.byte();
    // Each input starts from a fresh controller; copying one is cheaper than building it.
    static const sim::RegisterModel fresh{sim::ModelConfig{}};
    Link link(fresh, (start & 1) != 0 ? modbus::Mode::Rtu : modbus::Mode::Ascii);
    for (int i = 0; i < ((start >> 1) & kMaxTicksBefore); ++i)
        link.tick();
    // The reply to the request in flight is already on its way; the one after it is lost.
    link.port.dropNextReplies(1);
    link.tick();
    while (!input.empty()) {
        const std::uint8_t piece = input.byte();
        link.port.injectInput(input.bytes(piece & 0x3F));
        for (int i = 0; i <= (piece >> 6); ++i)
            link.tick();
    }
    const int answersBefore = link.engine.counters().answers;
    for (int i = 0; i < kTicksToRecover && link.engine.counters().answers == answersBefore; ++i)
        link.tick();
    if (link.engine.counters().answers == answersBefore)
        std::abort();
    return 0;
}
