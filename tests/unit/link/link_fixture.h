#pragma once

#include "modbus/link_operations.h"
#include "modbus/read_outcome.h"
#include "modbus/scan_steps.h"
#include "modbus/transaction_engine.h"
#include "sim/in_memory_port.h"
#include "tests/support/recording_timer.h"

#include <gtest/gtest.h>

namespace qlx8::test_support {

// Everything the link reports, kept for the test to look at.
class RecordingEvents : public modbus::LinkEvents {
public:
    void decode(int step, modbus::LinkState& link, const modbus::RegisterWords& words, int count) override {
        const modbus::ReadBlock block = modbus::readBlockOf(
            step, {link.channelCount, link.alternateCycle, link.alternatePhase, link.accessLevel});
        std::vector<std::uint16_t> held;
        for (int i = 0; model != nullptr && i < block.count; ++i)
            held.push_back(model->peek(static_cast<std::uint16_t>(block.address + i)).value_or(0));
        decoded.push_back(
            {step, std::vector<std::uint16_t>(words.begin(), words.begin() + count), block, held});
    }
    // Decoded reads whose words are not what the controller holds at the registers their step reads.
    int foreignValues() const {
        int foreign = 0;
        for (const Decoded& d : decoded)
            foreign += d.words != d.held;
        return foreign;
    }
    void showVersion(const std::string& text) override { version = text; }
    void showDiagnostic(const std::string& line) override { diagnostics.push_back(line); }
    void setConnectionLamp(modbus::LampColor color) override { lamp = color; }
    void programReadComplete() override { ++programReads; }
    void programWriteProgress(int percent, bool done) override {
        writeProgress = percent;
        writeDone = done;
    }
    void programTransferFailed(modbus::ProgramTransfer transfer, int position,
                               modbus::TransferFailure why) override {
        failures.push_back({transfer, position, why});
    }
    void settingsWordAcknowledged() override { ++settingsAcks; }
    void requestDisconnect() override { ++disconnects; }

    struct Failure {
        modbus::ProgramTransfer transfer;
        int position;
        modbus::TransferFailure why;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    std::vector<Failure> failures;
    struct Decoded {
        int step;
        std::vector<std::uint16_t> words;
        modbus::ReadBlock block;         // the registers the step read when it was decoded
        std::vector<std::uint16_t> held; // what the controller held there then
    };
    const sim::RegisterModel* model = nullptr; // where `held` is looked up
    std::vector<Decoded> decoded;
    std::vector<std::string> diagnostics;
    std::string version;
    modbus::LampColor lamp = modbus::LampColor::Grey;
    int programReads = 0;
    int writeProgress = -1;
    bool writeDone = false;
    int settingsAcks = 0;
    int disconnects = 0;
};

// What connecting does to the link over an in-memory port, then the first Timer1 tick.
inline void connectOverMemory(sim::InMemoryPort& port, modbus::LinkState& link,
                              modbus::TransactionEngine& engine) {
    port.setPortNumber(1);
    port.setOpen(true);
    modbus::timeoutTrigger(link, port);
    modbus::beginConnect(link);
    modbus::linkOpened(link);
    engine.Timer1Tick();
}

// Runs virtual ticks; an ASCII time-out's one-second pause ends at once.
inline void runTicks(sim::InMemoryPort& port, modbus::TransactionEngine& engine, const RecordingTimer& timer2,
                     int ticks) {
    for (int i = 0; i < ticks; ++i) {
        port.advance(1);
        if (timer2.on)
            engine.Timer2Tick();
    }
}

// The link wired to the simulator through an in-memory port with virtual
// ticks: a whole scan runs in microseconds and the same way every time.
class LinkHarness {
public:
    explicit LinkHarness(const sim::ModelConfig& config = sim::ModelConfig{})
        : model(config), server(model), port(server) {
        events.model = &model;
        port.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
            engine.SerialPort1Trigger(msg, handle, data);
        };
    }

    // The controller and the link speak `mode`: the controller's settings word says so.
    void speak(modbus::Mode mode) {
        settings.mode = mode;
        model.poke(0x4820, mode == modbus::Mode::Rtu ? 0x0100 | (2 << 4) | (1 << 2) | 2 | 1 : 421);
    }

    void connect() { connectOverMemory(port, link, engine); }
    void run(int ticks) { runTicks(port, engine, timer2, ticks); }

    // The steps of the reads sent so far, from the diagnostic line.
    std::vector<int> readSteps() const {
        const std::string read = "Read iScanStep = ";
        std::vector<int> steps;
        for (const std::string& line : events.diagnostics) {
            if (line.rfind(read, 0) == 0)
                steps.push_back(std::stoi(line.substr(read.size())));
        }
        return steps;
    }

    sim::RegisterModel model;
    sim::ModbusServer server;
    sim::InMemoryPort port;
    modbus::LinkState link;
    model::ProgramData program;
    RecordingEvents events;
    RecordingTimer timer1{true};
    RecordingTimer timer2;
    modbus::LinkSettings settings;
    modbus::TransactionEngine engine{link, port, events, program, timer1, timer2, settings};
};

class LinkFixture : public ::testing::Test, public LinkHarness {};

// Steps first..last in order.
inline std::vector<int> stepRange(int first, int last) {
    std::vector<int> steps;
    for (int s = first; s <= last; ++s)
        steps.push_back(s);
    return steps;
}

inline std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace qlx8::test_support
