/*
 * Tests app::Connection against RecordingPort, a fake port that stores the line settings and the
 * timeout-timer calls and can be made to throw on open or on a data-length change. The fixture
 * wires a main-form MemorySurface, a MainState offering COM1 and COM3, a RecordingTimer, and hooks
 * that collect warnings, live-display toggles, dropped edits and the port each Connect aimed at.
 * Tests drive StartBtClick, which toggles between connect and disconnect, along with
 * dataLengthChanged and disconnect. They then check the port, state.link and the surface's texts.
 * Closing the fake port calls back into the connection, as the real port's close event would.
 */
#include "app/connection.h"
#include "device/main_form.h"
#include "modbus/link_operations.h"
#include "serial/serial_error.h"
#include "tests/support/recording_timer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

using namespace qlx8;

namespace {

// Records what the connection does to the port; opening can be made to fail.
class RecordingPort : public serial::ComPort {
public:
    void setPortNumber(std::uint16_t n) override { number = n; }
    std::uint16_t portNumber() const override { return number; }
    void setBaud(std::uint32_t b) override { baudRate = b; }
    std::uint32_t baud() const override { return baudRate; }
    void setParity(serial::Parity p) override { parityValue = p; }
    serial::Parity parity() const override { return parityValue; }
    // Throws only while the port is open, so setting the data length before opening always
    // succeeds and only a change on a live link fails.
    void setDataBits(std::uint16_t b) override {
        if (isOpenNow && lineFailure)
            throw *lineFailure;
        data = b;
    }
    std::uint16_t dataBits() const override { return data; }
    void setStopBits(std::uint16_t b) override { stop = b; }
    std::uint16_t stopBits() const override { return stop; }
    // Repeating the current state does nothing, so a second close neither throws nor fires
    // OnPortClose again. Only an actual close runs the close callback.
    void setOpen(bool open) override {
        if (open == isOpenNow)
            return;
        if (open && openFailure)
            throw *openFailure;
        isOpenNow = open;
        if (!open && OnPortClose)
            OnPortClose();
    }
    bool isOpen() const override { return isOpenNow; }
    void SendText(std::string_view) override {}
    std::uint8_t ReadByte() override { return 0; }
    void DiscardInput() override {}
    // Handles come out as 8, 16, 24 by creation count, so an armed handle of 8 shows the first
    // timer created is the one being armed.
    std::uint16_t CreateTimeoutTimer() override { return static_cast<std::uint16_t>(8 * ++timersCreated); }
    // Keeps only the last arming, which is what the tests compare against.
    void ArmTimeoutTimer(std::uint16_t handle, std::uint32_t ticks, bool activate) override {
        armedHandle = handle;
        armedTicks = ticks;
        armedActive = activate;
    }

    // These defaults are what the fake reports before the connection sets anything.
    std::uint16_t number = 0, data = 8, stop = 1;
    std::uint32_t baudRate = 19200;
    serial::Parity parityValue = serial::Parity::None;
    bool isOpenNow = false;
    std::unique_ptr<serial::SerialError> openFailure;
    std::unique_ptr<serial::SerialError> lineFailure; // refuses a new data length while open
    int timersCreated = 0;
    std::uint16_t armedHandle = 0;
    std::uint32_t armedTicks = 0;
    bool armedActive = true;
};

class ConnectionFixture : public ::testing::Test {
protected:
    // ComPort index 1 selects the second number in portNumbers, COM3. Closing the port counts the
    // close and forwards it to SerialPort1PortClose.
    ConnectionFixture() : surface(device::mainForm()) {
        state.portNumbers = {1, 3};
        state.portCount = 2;
        surface.setItemIndex("ComPort", 1);
        port.OnPortClose = [this] {
            ++portCloses;
            connection.SerialPort1PortClose();
        };
    }

    app::MainState state;
    device::MemorySurface surface;
    RecordingPort port;
    test_support::RecordingTimer timer1{true};
    std::vector<std::string> warnings;
    std::vector<bool> liveDisplay;
    std::vector<app::DroppedEdits> notWritten;
    int portCloses = 0;
    // The hooks are, in order: warning, live-display toggle, dropped edits, an empty slot, and
    // port target. Each lambda captures this and reaches its vector only when called.
    app::Connection connection{
        state, surface, port, timer1,
        app::ConnectionHooks{[this](const std::string& text, const std::string& caption) {
                                 warnings.push_back(caption + ": " + text);
                             },
                             [this](bool shown) { liveDisplay.push_back(shown); },
                             [this](const app::DroppedEdits& edits) { notWritten.push_back(edits); },
                             {},
                             [this](const app::PortTarget& target) { aimed.push_back(target); }}};
    std::vector<app::PortTarget> aimed; // where each Connect opened the port
};

// Traces the box indexes: baud 2 gives 9600, parity 1 gives Even, data length 0 gives 7 and stop
// bit 0 gives 1. The scan then starts at step 81 on a full refresh pass, with a 200 ms timer. The
// timeout trigger is armed with 18 ticks but left inactive.
TEST_F(ConnectionFixture, ConnectOpensWithTheChosenSettingsAndStartsTheScan) {
    surface.setItemIndex("ComBaudrate", 2);
    surface.setItemIndex("ComParity", 1);
    surface.setItemIndex("ComDataLen", 0);
    surface.setItemIndex("ComStopBit", 0);
    connection.StartBtClick();

    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(surface.text("ErrMessage"), "COM No. = 3 Baud = 9600 Data Len = 7 Stopbit = 1");
    EXPECT_EQ(port.parityValue, serial::Parity::Even);
    EXPECT_TRUE(state.link.connected);
    EXPECT_EQ(surface.text("StartBt"), "Disconnect");
    EXPECT_EQ(timer1.every, std::chrono::milliseconds(200));
    EXPECT_TRUE(timer1.on);
    EXPECT_EQ(state.link.iScanStep, 81);
    EXPECT_TRUE(state.link.firstPollPending);
    EXPECT_TRUE(state.link.refreshPass && state.link.fullScan);
    EXPECT_EQ(port.armedTicks, 18u);
    EXPECT_FALSE(port.armedActive) << "the trigger stays idle until the first request";
    EXPECT_EQ(liveDisplay, std::vector<bool>{true});
}

// Index 6 gives 115200 baud, parity 2 gives Odd, data length 1 gives 8 and stop bit 1 gives 2.
TEST_F(ConnectionFixture, LineSettingsFollowTheBoxes) {
    surface.setItemIndex("ComBaudrate", 6);
    surface.setItemIndex("ComParity", 2);
    surface.setItemIndex("ComDataLen", 1);
    surface.setItemIndex("ComStopBit", 1);
    connection.StartBtClick();
    EXPECT_EQ(port.baudRate, 115200u);
    EXPECT_EQ(port.parityValue, serial::Parity::Odd);
    EXPECT_EQ(port.data, 8);
    EXPECT_EQ(port.stop, 2);
}

// What the open port runs with, as the settings dialog's item indexes.
TEST_F(ConnectionFixture, LineInUseIsWhatThePortWasOpenedWith) {
    // The second StartBtClick disconnects, so every case opens the port afresh with its own boxes.
    // packSettings is streamed to identify a failing case.
    const line::CommSettings cases[] = {{1, 6, 2, 1, 0, 1}, {1, 0, 0, 0, 0, 0}, {1, 2, 1, 0, 0, 0}};
    for (const line::CommSettings& c : cases) {
        surface.setItemIndex("ComBaudrate", c.baudIndex);
        surface.setItemIndex("ComParity", c.parityIndex);
        surface.setItemIndex("ComDataLen", c.dataLengthIndex);
        surface.setItemIndex("ComStopBit", c.stopBitIndex);
        connection.StartBtClick();
        EXPECT_EQ(connection.lineInUse(), c) << line::packSettings(c);
        connection.StartBtClick();
    }
}

// The open port takes a new data length at once; one it refuses ends the link with the reason.
TEST_F(ConnectionFixture, DataLengthChangedWhileConnected) {
    // The first change, from 7 to 8 bits, lands on the open port. The second, back to 7, throws
    // from setDataBits. The connection must then close the port, reset the button and warn with
    // the error's detail text.
    surface.setItemIndex("ComDataLen", 0);
    connection.StartBtClick();
    surface.setItemIndex("ComDataLen", 1);
    connection.dataLengthChanged();
    EXPECT_EQ(port.data, 8);
    EXPECT_TRUE(state.link.connected);

    port.lineFailure =
        std::make_unique<serial::ESystemError>(EINVAL, "Invalid argument", "the UART refused 7 data bits");
    surface.setItemIndex("ComDataLen", 0);
    connection.dataLengthChanged();
    EXPECT_FALSE(state.link.connected);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(surface.text("StartBt"), "Connect");
    EXPECT_EQ(warnings,
              std::vector<std::string>{"Warning: The port refused 7 data bits; the link is closed.\n"
                                       "the UART refused 7 data bits"});
}

// Disconnecting puts channelCount back to 8, stops the timer, greys the status light and closes
// the port exactly once.
TEST_F(ConnectionFixture, SecondPressDisconnectsAndResetsTheChannelCount) {
    connection.StartBtClick();
    state.link.channelCount = 4;
    connection.StartBtClick();
    EXPECT_EQ(state.link.channelCount, 8);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(state.link.connected);
    EXPECT_FALSE(timer1.on);
    EXPECT_EQ(surface.text("StartBt"), "Connect");
    EXPECT_EQ(surface.color("ConnectStatus"), (device::Rgb{128, 128, 128}));
    EXPECT_EQ(portCloses, 1);
}

// An answer that arrives after Disconnect must not be taken, after the next
// Connect, for the answer to that connection's first request.
TEST_F(ConnectionFixture, DisconnectLeavesNoAnswerAwaitedAndNoLineHeld) {
    // Both waiting phases must return to Idle, or a late answer would be matched to the next
    // connection's first request.
    for (const modbus::LinePhase phase : {modbus::LinePhase::Awaiting, modbus::LinePhase::Holding}) {
        connection.StartBtClick();
        state.link.line.phase = phase;
        connection.StartBtClick();
        EXPECT_EQ(state.link.line.phase, modbus::LinePhase::Idle);
    }
}

// The error's own text follows the fixed "Com port not exist" line.
TEST_F(ConnectionFixture, FailedOpenWarnsWithTheReasonAndStaysDisconnected) {
    port.openFailure = std::make_unique<serial::EPortInUse>("/dev/ttyUSB0 is held by another program");
    connection.StartBtClick();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Warning: Com port not exist\n/dev/ttyUSB0 is held by another program");
    EXPECT_FALSE(state.link.connected);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(timer1.on);
    EXPECT_EQ(surface.text("StartBt"), "Connect");
}

// Each entry of the port box opens its own port, and a port that cannot be opened is named as
// what it is: a COM port, one asked for RS-485, a network port.
TEST_F(ConnectionFixture, ConnectAimsThePortAtTheSelectedEntry) {
    // Entry 0 is COM1, and entry 1 is COM3 with the RS-485 settings saved under key 3. Entry 2,
    // after the two COM ports, is the first saved network port, aimed with number 0. Each refusal
    // names the kind of port that failed.
    const serial::NetworkAddress gateway{serial::NetworkKind::ModbusTcp, "10.0.0.6", 502};
    const serial::Rs485Settings rs485{true, std::chrono::milliseconds(2), std::chrono::milliseconds(1)};
    state.savedPorts.networkPorts = {gateway};
    state.savedPorts.rs485Ports[3] = rs485;
    const struct {
        int entry;
        std::uint16_t number;
        std::optional<serial::NetworkAddress> network;
        serial::Rs485Settings rs485;
        const char* refusal;
    } cases[] = {
        {0, 1, std::nullopt, {}, "Warning: Com port not exist\nrefused"},
        {1, 3, std::nullopt, rs485, "Warning: COM3 cannot be opened for RS-485\nrefused"},
        {2, 0, gateway, {}, "Warning: Cannot connect to modbus-tcp://10.0.0.6:502\nrefused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        surface.setItemIndex("ComPort", c.entry);
        aimed.clear();
        warnings.clear();
        port.openFailure = std::make_unique<serial::ESystemError>(EINVAL, "refused");
        connection.StartBtClick();
        ASSERT_EQ(aimed.size(), 1U);
        EXPECT_EQ(aimed[0].number, c.number);
        EXPECT_EQ(aimed[0].network, c.network);
        EXPECT_EQ(aimed[0].rs485, c.rs485);
        ASSERT_EQ(warnings.size(), 1U);
        EXPECT_EQ(warnings[0], c.refusal);
        EXPECT_FALSE(state.link.connected);
    }
}

// Three connect and disconnect cycles must create a single timer, and handle 8 is that first one.
TEST_F(ConnectionFixture, EveryConnectReusesTheOneTimeoutTrigger) {
    for (int i = 0; i < 3; ++i) {
        connection.StartBtClick();
        connection.StartBtClick();
    }
    EXPECT_EQ(port.timersCreated, 1);
    EXPECT_EQ(port.armedHandle, 8);
}

// With closeResetPending set, disconnect clears the flag and puts the button back to "Connect".
TEST_F(ConnectionFixture, SettingsCloseResetsTheButtonOnPortClose) {
    connection.StartBtClick();
    state.link.closeResetPending = true;
    surface.setText("StartBt", "Disconnect");
    connection.disconnect();
    EXPECT_FALSE(state.link.closeResetPending);
    EXPECT_EQ(surface.text("StartBt"), "Connect");
}

} // namespace

// However the link ends, edits the controller has not confirmed are named once
// and dropped, so the next link never sends them on its own.
TEST_F(ConnectionFixture, EditsWaitingWhenTheLinkClosesAreReportedAndDropped) {
    // Each way of closing runs the same scenario and must report the dropped edits exactly once.
    struct Case {
        const char* name;
        void (*close)(app::Connection&);
    };
    const Case cases[] = {
        {"Disconnect button", [](app::Connection& c) { c.StartBtClick(); }},
        {"port lost or settings close", [](app::Connection& c) { c.disconnect(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notWritten.clear();
        connection.StartBtClick();
        // PB1's 777 is reported as "77.7". Marking the front write sent makes PB1 "sent, not
        // confirmed", while RUN2 and the settings word, never sent, are listed as not written.
        modbus::queueWrite(state.link, 0x1028, 777); // PB1
        modbus::queueWrite(state.link, 0x10D9, 1);   // RUN2
        state.link.writes.markFrontSent();           // on the wire, echo not yet back
        modbus::queueSettingsWord(state.link, 63339);

        c.close(connection);
        EXPECT_FALSE(state.link.connected);
        ASSERT_EQ(notWritten.size(), 1u);
        EXPECT_EQ(notWritten[0].unconfirmed, std::vector<std::string>{"PB1 77.7"}) << "it may have landed";
        EXPECT_EQ(notWritten[0].notWritten,
                  (std::vector<std::string>{"RUN2", "the new line settings (Comm. Setup)"}));
        EXPECT_TRUE(state.link.writes.empty());
        EXPECT_FALSE(state.link.writePending);
        EXPECT_FALSE(state.link.settingsWordPending);

        // Reconnecting reports nothing further and starts with no write pending, because the queue
        // was emptied at close.
        connection.StartBtClick();
        EXPECT_TRUE(state.link.connected);
        EXPECT_EQ(notWritten.size(), 1u) << "nothing more to report";
        EXPECT_FALSE(state.link.writePending);
        connection.StartBtClick();
    }
}

// A settings word queued before Connect does not survive into the new link.
TEST_F(ConnectionFixture, ConnectStartsWithNoSettingsWordPending) {
    modbus::queueSettingsWord(state.link, 63339);
    connection.StartBtClick();
    EXPECT_TRUE(state.link.connected);
    EXPECT_FALSE(state.link.settingsWordPending);
    EXPECT_FALSE(state.link.writePending);
}
