// The main window's logic against the simulator's request handler on an in-memory port: what
// happens to edits and settings when the link closes before they are written.
#include "main_controller_fixture.h"

#include "device/register_map.h"
#include "device/value_format.h"
#include "modbus/link_operations.h"

#include <functional>
#include <string>

namespace qlx8::app {
namespace {

constexpr std::uint16_t kSettingsWordRegister = 0x4820;

// An edit waiting when the link ends is named in the status bar and never sent by a later link.
TEST_F(MainControllerTest, EditWaitingWhenTheLinkEndsIsReportedAndNotSentLater) {
    const struct {
        const char* name;
        std::function<void()> end;
        const char* status;
    } cases[] = {
        {"Disconnect pressed", [this] { controller.StartBtClick(); }, "Disconnected"},
        {"port lost", [this] { port.OnDeviceLost("/dev/ttyUSB0"); }, "Port lost: /dev/ttyUSB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t before = *model.peek(kPb1Read);
        connectAndScan();
        typePb1("77.7");
        c.end();
        EXPECT_FALSE(state.link.connected);
        EXPECT_EQ(controller.connectionSummary(), std::string(c.status) + "  Not written: PB1 77.7");

        connectAndScan();
        EXPECT_EQ(*model.peek(kPb1Read), before) << "the dropped edit was sent by the new link";
        EXPECT_EQ(controller.connectionSummary().find("Not written"), std::string::npos);
        typePb1("12.5");
        port.advance(50);
        EXPECT_EQ(*model.peek(kPb1Read), 125) << "edits of the new link are written";
        controller.StartBtClick();
    }
}

// Whatever ends the link, the status bar says so at once.
TEST_F(MainControllerTest, TheStatusBarIsRefreshedWheneverTheLinkEnds) {
    constexpr std::uint16_t kCommunicationRestart = 0x481F;
    const struct {
        const char* name;
        std::function<void()> end;
        const char* status;
    } cases[] = {
        {"Disconnect pressed", [this] { controller.StartBtClick(); }, "Disconnected"},
        {"settings word written",
         [this] {
             controller.settings().FormShow();
             dialog.setItemIndex("ComBaudRate", 3);
             ASSERT_EQ(controller.settings().OKBt1Click().next, OkResult::Next::Confirm);
             ASSERT_EQ(controller.settings().writeConfirmed(), std::nullopt);
             port.advance(50);
         },
         "Disconnected"},
        {"port lost", [this] { port.OnDeviceLost("/dev/ttyUSB0"); }, "Port lost: /dev/ttyUSB0"},
        {"communication restart from the tune screen",
         [this] {
             modbus::enterTuneMode(state.link);
             modbus::queueKeyedWrite(state.link, kCommunicationRestart, 1);
             port.advance(50);
             state.link.tuneMode = false;
         },
         "Disconnected: the controller is restarting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectAndScan();
        ASSERT_EQ(statusBar.rfind("Connected: COM1", 0), 0U) << statusBar;
        c.end();
        EXPECT_FALSE(state.link.connected);
        EXPECT_EQ(statusBar, c.status);
    }
}

// A network port is named wherever a COM port is; lost before it connected, it could not connect;
// lost later, it is lost like an unplugged adapter, and Connect works again.
TEST_F(MainControllerTest, ANetworkPortIsNamedWhereACOMPortIsAndLostLikeAnAdapter) {
    state.savedPorts.networkPorts = {{serial::NetworkKind::RawTcp, "127.0.0.1", 4001}};
    port.setPortNumber(1); // the in-memory port opens by number whatever it is aimed at
    surface.setItemIndex("ComPort", 1);
    controller.portSelected();
    for (const char* box : {"ComBaudrate", "ComParity", "ComDataLen", "ComStopBit"})
        EXPECT_FALSE(surface.enabled(box)) << box;
    controller.FormShow(); // the settings loaded at start leave the line boxes as the port has them
    for (const char* box : {"ComBaudrate", "ComParity", "ComDataLen", "ComStopBit"})
        EXPECT_FALSE(surface.enabled(box)) << box;

    controller.StartBtClick();
    ASSERT_TRUE(state.link.connected);
    EXPECT_EQ(surface.text("ErrMessage"), "Port = tcp://127.0.0.1:4001 (the device server sets the line)");
    port.OnDeviceLost("tcp://127.0.0.1:4001: connection refused");
    EXPECT_FALSE(state.link.connected);
    EXPECT_EQ(statusBar, "Cannot connect to tcp://127.0.0.1:4001: connection refused");

    connectAndScan();
    EXPECT_EQ(statusBar, "Connected: tcp://127.0.0.1:4001 ASCII, address 1") << statusBar;
    typePb1("12.5");
    port.OnDeviceLost("tcp://127.0.0.1:4001: connection reset by the server");
    EXPECT_FALSE(state.link.connected);
    EXPECT_EQ(statusBar.rfind("Port lost: tcp://127.0.0.1:4001: connection reset by the server", 0), 0U)
        << statusBar;
    EXPECT_NE(statusBar.find("Not written: PB1 12.5"), std::string::npos) << statusBar;

    surface.setItemIndex("ComPort", 0);
    controller.portSelected();
    EXPECT_TRUE(surface.enabled("ComBaudrate"));
    connectAndScan();
    EXPECT_EQ(statusBar.rfind("Connected: COM1 9600 7E1 ASCII", 0), 0U) << statusBar;
}

// Through a Modbus TCP gateway the link frames requests for it whatever the ASCII box says, until
// a Connect to another port.
TEST_F(MainControllerTest, AGatewayKeepsTheModbusTcpFraming) {
    state.savedPorts.networkPorts = {{serial::NetworkKind::ModbusTcp, "::1", 502}};
    port.setPortNumber(1);
    surface.setItemIndex("ComPort", 1);
    controller.StartBtClick();
    ASSERT_TRUE(state.link.connected);
    EXPECT_EQ(statusBar, "Connected: modbus-tcp://[::1]:502 Modbus TCP, address 1");
    surface.setChecked("ComProtocol", false);
    controller.ComProtocolClick();
    EXPECT_EQ(statusBar, "Connected: modbus-tcp://[::1]:502 Modbus TCP, address 1");
    controller.StartBtClick();

    surface.setItemIndex("ComPort", 0);
    connectAndScan();
    EXPECT_EQ(statusBar.rfind("Connected: COM1 9600 8E1 RTU", 0), 0U) << statusBar;
}

// PB1 as the window names it in messages.
const std::string kPb1Name = "Proportional band of channel 1";

// The reason an entry was refused stays in the status bar only while the box still shows it.
TEST_F(MainControllerTest, RefusedEntryMessageGoesWithTheRefusedText) {
    constexpr std::uint16_t kLevelRegister = 0x4644;
    const struct {
        const char* name;
        std::function<void()> end;
    } cases[] = {
        {"value read again",
         [this] {
             modbus::requestParameterPass(state.link);
             port.advance(100);
             EXPECT_EQ(surface.text("PB1"), device::formatValue(*model.peek(kPb1Read), 1));
         }},
        {"Esc", [this] { controller.cancelEntry("PB1"); }},
        {"box hidden by a level change",
         [this] {
             model.store(kLevelRegister, 3);
             port.advance(50);
             ASSERT_FALSE(surface.shown("PB1"));
             model.store(kLevelRegister, 0);
             port.advance(200);
         }},
        {"Disconnect", [this] { controller.StartBtClick(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!state.link.connected)
            connectAndScan();
        typePb1("3x");
        ASSERT_NE(trafficBar.find(kPb1Name + ": \"3x\" is not a number"), std::string::npos) << trafficBar;
        port.advance(50); // status reads leave the box alone
        ASSERT_NE(trafficBar.find(kPb1Name), std::string::npos) << "gone before the box changed";
        c.end();
        EXPECT_EQ(trafficBar.find(kPb1Name), std::string::npos) << trafficBar;
        EXPECT_EQ(controller.trafficSummary().find(kPb1Name), std::string::npos);
    }
}

// A refused request is named in the status bar as the window shows the value, not by scan step.
TEST_F(MainControllerTest, TheLastErrorNamesTheRequestAsTheWindowShowsIt) {
    connectAndScan();
    modbus::queueWrite(state.link, device::kPresentValueBase, 250); // read only: the controller refuses
    ASSERT_TRUE(runUntil([this] { return !controller.engine().counters().lastError.empty(); }));
    const std::string refused = "the controller refused writing 25.0 to Present value of channel 1";
    EXPECT_EQ(controller.engine().counters().lastError, refused);
    EXPECT_NE(controller.trafficSummary().find("Last error: " + refused), std::string::npos)
        << controller.trafficSummary();
}

// Settings chosen with OK while disconnected are saved for the next Connect, which then opens
// with them and sends no settings word; one left unsent when the link ended is dropped too.
TEST_F(MainControllerTest, ConnectSendsNoSettingsWordLeftFromBefore) {
    const std::uint16_t original = *model.peek(kSettingsWordRegister);
    const line::CommSettings faster{1, 3, 1, 0, 0, 0}; // 19200 bps, otherwise as the controller is set

    connectAndScan();
    controller.settings().showSettings(faster);
    ASSERT_EQ(controller.settings().OKBt1Click().next, OkResult::Next::Confirm);
    ASSERT_EQ(controller.settings().writeConfirmed(), std::nullopt);
    controller.StartBtClick(); // before the word went out
    EXPECT_NE(controller.connectionSummary().find("Not written: the new line settings (Comm. Setup)"),
              std::string::npos)
        << controller.connectionSummary();

    controller.settings().showSettings(faster);
    ASSERT_EQ(controller.settings().OKBt1Click().next, OkResult::Next::Close);
    EXPECT_EQ(surface.itemIndex("ComBaudrate"), 3) << "the next Connect uses the saved choice";
    connectAndScan();
    EXPECT_EQ(port.baud(), 19200u);
    EXPECT_EQ(*model.peek(kSettingsWordRegister), original);
    EXPECT_TRUE(state.link.connected) << "no settings word acknowledged, no settings close";
    EXPECT_TRUE(warnings.empty());
}

// A controller at station 7 that speaks RTU (9600 8E1), the program's settings file left at
// its defaults (ASCII, station 1).
class RtuStation7Test : public MainControllerTest {
protected:
    RtuStation7Test() : MainControllerTest(rtuAt7()) {}

    static sim::ModelConfig rtuAt7() {
        sim::ModelConfig config;
        config.line.stationAddress = 7;
        config.line.mode = modbus::Mode::Rtu;
        config.line.sevenDataBits = false;
        return config;
    }
    void chooseRtuAt7() {
        surface.setPosition("ComAddr", 7);
        controller.ComAddrChange();
        surface.setChecked("ComProtocol", false);
        controller.ComProtocolClick();
    }
};

TEST_F(RtuStation7Test, CommSetupWithANewBaudRateChangesOnlyTheBaudRate) {
    const std::uint16_t before = *model.peek(kSettingsWordRegister);
    chooseRtuAt7();
    connectAndScan();
    port.advance(50);
    ASSERT_EQ(surface.text("Version"), "2.20") << trafficBar;

    controller.settings().FormShow();
    dialog.setItemIndex("ComBaudRate", 3); // 19200
    const OkResult result = controller.settings().OKBt1Click();
    ASSERT_EQ(result.next, OkResult::Next::Confirm);
    EXPECT_EQ(result.text, "The controller will change: baud rate 9600 → 19200. Write it?");
    ASSERT_EQ(controller.settings().writeConfirmed(), std::nullopt);
    port.advance(50);

    constexpr std::uint16_t kBaudField = 0x70;
    EXPECT_EQ(*model.peek(kSettingsWordRegister), (before & ~kBaudField) | (3 << 4));
    EXPECT_FALSE(state.link.connected) << "the controller took the word: the link closes";
    EXPECT_EQ(surface.position("ComAddr"), 7);
    EXPECT_FALSE(surface.checked("ComProtocol"));
    EXPECT_EQ(surface.itemIndex("ComBaudrate"), 3);
}

// RTU frames carry 8 data bits: the main window's data length box shows them and is locked,
// before Connect and while connected, and the port and the status bar follow.
TEST_F(RtuStation7Test, RtuInTheMainWindowUsesEightDataBits) {
    for (const bool connectFirst : {false, true}) {
        SCOPED_TRACE(connectFirst ? "switched while connected" : "chosen before Connect");
        surface.setChecked("ComProtocol", true);
        controller.ComProtocolClick();
        surface.setItemIndex("ComDataLen", 0); // 7 bits, as ASCII allows
        if (connectFirst)
            connectAndScan();
        chooseRtuAt7();
        EXPECT_EQ(surface.itemIndex("ComDataLen"), 1);
        EXPECT_FALSE(surface.enabled("ComDataLen"));
        if (!connectFirst)
            connectAndScan();
        EXPECT_EQ(port.dataBits(), 8);
        EXPECT_EQ(statusBar, "Connected: COM1 9600 8E1 RTU, address 7");

        surface.setChecked("ComProtocol", true);
        controller.ComProtocolClick();
        EXPECT_EQ(surface.itemIndex("ComDataLen"), 1) << "as the dialog: back in ASCII the box keeps 8 bits";
        EXPECT_TRUE(surface.enabled("ComDataLen"));
        controller.StartBtClick();
    }
}

} // namespace
} // namespace qlx8::app
