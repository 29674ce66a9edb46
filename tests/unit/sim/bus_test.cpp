// Several controllers on one line: who answers, what a collision puts on the wire, and the control
// commands that name a station.
#include "sim/bus.h"
#include "sim/collision.h"
#include "sim/control_commands.h"
#include "sim/frame_format.h"
#include "sim/in_memory_port.h"
#include "sim/register_table.h"
#include "sim_frames.h"

#include "serial/serial_error.h"

#include <gtest/gtest.h>

namespace qlx8::sim {
namespace {

using modbus::Mode;
using testing::readRequest;
using testing::writeRequest;

// Writes to this value go to the register address minus kParameterWriteOffset, while reads use the
// register address itself.
constexpr std::uint16_t kSetValue1 = reg::kSetValue;
constexpr std::uint16_t kSetValue1Write = reg::kSetValue - kParameterWriteOffset;

// ASCII lines get seven data bits and RTU lines eight. No station address is set here; the bus or
// the caller sets it.
ModelConfig lineOf(Mode mode) {
    ModelConfig config;
    config.line.mode = mode;
    config.line.sevenDataBits = mode == Mode::Ascii;
    return config;
}

// Joins the chunks and drops their timing, so a reply sent split or delayed reads the same as a
// whole one.
std::string bytesOf(const std::vector<TimedChunk>& chunks) {
    std::string bytes;
    for (const TimedChunk& chunk : chunks)
        bytes += chunk.bytes;
    return bytes;
}

// The register value in a well-formed one-register read reply from `station`, or nothing.
std::optional<std::uint16_t> valueFrom(const std::string& reply, Mode mode, int station) {
    const auto message = decodeFrame(reply, mode);
    // A one-register read reply decodes to five bytes: station, function 0x03, byte count and the
    // two value bytes. Anything else gives nothing, including an exception, a garble or another
    // station's reply.
    if (!message || message->size() != 5 || (*message)[0] != station || (*message)[1] != 0x03)
        return std::nullopt;
    // The value is big-endian, so the bytes 0x01 0x40 give 320.
    return static_cast<std::uint16_t>((*message)[3] << 8 | (*message)[4]);
}

class BusTest : public ::testing::TestWithParam<Mode> {
protected:
    BusTest() {
        // Each controller holds a set value of its own: its address times ten.
        for (const auto& controller : bus_.controllers())
            controller->model.poke(kSetValue1, static_cast<std::uint16_t>(controller->address() * 10));
    }
    Mode mode() const { return GetParam(); }
    std::string ask(const std::string& frame) { return bytesOf(bus_.answer(frame, mode())); }
    // Reads the set value at `station` and returns it only if a well-formed reply comes back from
    // that station.
    std::optional<std::uint16_t> readAt(int station) {
        return valueFrom(ask(readRequest(station, kSetValue1, 1, mode())), mode(), station);
    }

    // stations_ is declared before bus_, so it is built first and the Bus can be constructed from
    // it.
    const std::vector<int> stations_{1, 2, 5, 17};
    Bus bus_{stations_, lineOf(GetParam()), PlantConfig{}};
};

TEST_P(BusTest, OnlyTheControllerAddressedAnswersWithItsOwnRegisters) {
    for (const int station : stations_) {
        // The values differ per station, so a reply from the wrong controller shows up: station 17
        // must read 170.
        EXPECT_EQ(readAt(station), station * 10) << "station " << station;
        EXPECT_EQ(bus_.at(station)->model.peek(reg::kSettingsWord), encodeSettings([&] {
                      LineSettings settings = lineOf(mode()).line;
                      settings.stationAddress = station;
                      return settings;
                  }()))
            << "its settings word shows its address";
    }
    // A read for station 3 reaches no controller and gets no reply.
    EXPECT_EQ(ask(readRequest(3, kSetValue1, 1, mode())), "") << "nobody at 3";
    // Address 0 is a broadcast: nobody replies, but every controller applies the write.
    EXPECT_EQ(ask(writeRequest(0, kSetValue1Write, 777, mode())), "") << "nobody answers a broadcast";
    for (const int station : stations_)
        EXPECT_EQ(bus_.at(station)->model.peek(kSetValue1), 777) << "but every controller takes it";
    // Six frames went out. The four reads and the broadcast count as requests, four replies came
    // back, and the read for station 3 counts as foreign.
    EXPECT_EQ(bus_.stats().requests, 5u);
    EXPECT_EQ(bus_.stats().replies, 4u);
    EXPECT_EQ(bus_.stats().foreign, 1u);
}

// A controller moves when the program writes its settings word; once two answer at one address,
// the master hears a garble, never a value, even from two controllers holding the same registers.
TEST_P(BusTest, TwoControllersAtOneAddressGarbleTheReply) {
    LineSettings moved = bus_.at(5)->model.lineSettings();
    moved.stationAddress = 2;
    // Writing the settings word moves station 5 to address 2. The write's echo decodes, and later
    // reads at 5 find nobody.
    const std::string echo = ask(writeRequest(5, reg::kSettingsWord, encodeSettings(moved), mode()));
    EXPECT_TRUE(decodeFrame(echo, mode())) << "the write is answered at the old address";
    EXPECT_EQ(readAt(5), std::nullopt) << "5 has moved away";

    for (const std::uint16_t station5Value : {std::uint16_t{50}, std::uint16_t{20}}) {
        SCOPED_TRACE(station5Value == 20 ? "identical registers" : "different registers");
        // The moved controller is reached by position (index 2 in stations_) because at(5) no
        // longer finds it. It is first set to 50, which differs from station 2's 20, and then to
        // 20, which matches.
        bus_.controllers()[2]->model.poke(kSetValue1, station5Value);
        const std::string garble = ask(readRequest(2, kSetValue1, 1, mode()));
        EXPECT_FALSE(garble.empty());
        // Both replies go out together, and the mixed bytes fail decoding whether or not the two
        // replies agree.
        EXPECT_FALSE(decodeFrame(garble, mode())) << "a collision never passes the check";
    }
    // at(2) finds the original station 2, which answered the two garbled reads. The moved
    // controller answered those two reads plus the settings write, giving three.
    EXPECT_EQ(bus_.at(2)->server.stats().replies, 2u);
    EXPECT_EQ(bus_.controllers()[2]->server.stats().replies, 3u) << "the moved controller answered too";
}

TEST_P(BusTest, AStationsFaultsHitOnlyItsReplies) {
    // Drop and corrupt are each armed for one reply, and station 17 is silenced outright.
    bus_.at(5)->faults.arm(ReplyFault::Drop, 1);
    bus_.at(2)->faults.arm(ReplyFault::Corrupt, 1);
    bus_.at(17)->silent = true;
    EXPECT_EQ(readAt(1), 10);
    EXPECT_EQ(readAt(5), std::nullopt);
    EXPECT_EQ(readAt(2), std::nullopt);
    EXPECT_EQ(readAt(17), std::nullopt);
    // A silent controller counts no request at all, not even one it leaves unanswered.
    EXPECT_EQ(bus_.at(17)->server.stats().requests, 0u) << "a silent controller hears nothing";
    // The one-reply faults are used up, so the second reads of 5 and 2 come back normal.
    EXPECT_EQ(readAt(5), 50) << "the drop was for one reply";
    EXPECT_EQ(readAt(2), 20);
}

// A controller hears only its own framing: set to the other one, it is deaf to the line.
TEST_P(BusTest, AControllerHearsOnlyItsOwnFraming) {
    LineSettings other = bus_.at(2)->model.lineSettings();
    other.mode = mode() == Mode::Rtu ? Mode::Ascii : Mode::Rtu;
    // Poking the settings word with the other framing leaves station 2 unable to understand the
    // line, while station 1 still answers.
    bus_.at(2)->model.poke(reg::kSettingsWord, encodeSettings(other));
    EXPECT_EQ(readAt(2), std::nullopt);
    EXPECT_EQ(readAt(1), 10);
}

// Runs every BusTest under ASCII and under RTU, with the mode name as the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Framings, BusTest, ::testing::Values(Mode::Ascii, Mode::Rtu),
                         [](const auto& mode) { return std::string(modbus::modeName(mode.param)); });

TEST(Collision, NeverAValidFrameAndAsLongAsTheLongestReply) {
    // A read request is used here only as some well-formed frame to collide with itself.
    const std::string shortReply = readRequest(1, 0x4700, 1, Mode::Rtu); // any well-formed frame
    const struct {
        Mode mode;
        std::vector<std::string> replies;
    } cases[] = {
        {Mode::Rtu,
         {encodeFrame(std::vector<std::uint8_t>{1, 3, 2, 0, 0}, Mode::Rtu),
          encodeFrame(std::vector<std::uint8_t>{1, 3, 2, 0, 0}, Mode::Rtu)}},
        {Mode::Ascii,
         {encodeFrame(std::vector<std::uint8_t>{1, 3, 2, 0, 0}, Mode::Ascii),
          encodeFrame(std::vector<std::uint8_t>{1, 3, 2, 0, 0}, Mode::Ascii)}},
        {Mode::Tcp,
         {encodeFrame(std::vector<std::uint8_t>{1, 3, 2, 0, 0}, Mode::Tcp),
          encodeFrame(std::vector<std::uint8_t>{1, 3, 2, 0, 0}, Mode::Tcp)}},
        {Mode::Rtu,
         {encodeFrame(std::vector<std::uint8_t>{1, 3, 2, 0, 1}, Mode::Rtu),
          encodeFrame(std::vector<std::uint8_t>{1, 0x83, 2}, Mode::Rtu)}},
        {Mode::Ascii,
         {encodeFrame(std::vector<std::uint8_t>{1, 0x83, 2}, Mode::Ascii),
          encodeFrame(std::vector<std::uint8_t>{1, 3, 4, 0, 1, 0, 2}, Mode::Ascii)}},
        {Mode::Rtu, {shortReply, shortReply, shortReply}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(modbus::modeName(c.mode)) + " " + c.replies.front());
        // collide is checked on identical replies, differing values, an exception against a read,
        // all three framings, and three replies at once.
        const std::string wire = collide(c.replies, c.mode);
        std::size_t longest = 0;
        for (const std::string& reply : c.replies) {
            longest = std::max(longest, reply.size());
            // Each input has to decode on its own, so a failed decode of the wire is down to the
            // collision alone.
            ASSERT_TRUE(decodeFrame(reply, c.mode));
        }
        // The garble is as long as the longest reply, so a three-byte exception against a
        // two-value read still gives the read's length.
        EXPECT_EQ(wire.size(), longest);
        EXPECT_FALSE(decodeFrame(wire, c.mode));
    }
    const std::string alone = encodeFrame(std::vector<std::uint8_t>{1, 3, 2, 0, 0}, Mode::Rtu);
    // With a single reply, collide returns that reply unchanged.
    EXPECT_EQ(collide(std::vector{alone}, Mode::Rtu), alone) << "one reply alone is no collision";
}

// The in-memory port carries a line of several controllers for the engine's tests.
TEST(InMemoryBus, EachServerAnswersAtItsAddressAndTwoCollide) {
    const auto configAt = [](int station) {
        ModelConfig config = lineOf(Mode::Rtu);
        config.line.stationAddress = station;
        return config;
    };
    // second and third both sit at station 4. port carries a and b, while crowded carries all
    // three.
    RegisterModel first{configAt(1)}, second{configAt(4)}, third{configAt(4)};
    ModbusServer a{first}, b{second}, c{third};
    InMemoryPort port{{a, b}};
    InMemoryPort crowded{{a, b, c}};
    std::string received;
    for (InMemoryPort* line : {&port, &crowded}) {
        // On a data-available trigger, the callback moves as many bytes as it is told arrived from
        // that port into received. Other triggers add nothing.
        line->OnTrigger = [&received, line](std::uint16_t msg, std::uint16_t, std::uint16_t count) {
            for (std::uint16_t i = 0; msg == serial::kTriggerDataAvailable && i < count; ++i)
                received += static_cast<char>(line->ReadByte());
        };
        line->setPortNumber(1);
        // Each port is numbered and opened before any text is sent on it.
        line->setOpen(true);
    }
    const auto ask = [&](InMemoryPort& on, int station) {
        received.clear();
        on.SendText(readRequest(station, reg::kSettingsWord, 1, Mode::Rtu));
        // advance lets the servers answer, and their replies arrive through OnTrigger into
        // received.
        on.advance();
        return received;
    };
    EXPECT_EQ(valueFrom(ask(port, 1), Mode::Rtu, 1), first.peek(reg::kSettingsWord));
    EXPECT_EQ(valueFrom(ask(port, 4), Mode::Rtu, 4), second.peek(reg::kSettingsWord));
    // No server sits at 2, so nothing comes back.
    EXPECT_EQ(ask(port, 2), "");
    // Two servers at 4 on crowded both answer, and the reply garbles.
    const std::string garble = ask(crowded, 4);
    EXPECT_FALSE(garble.empty());
    EXPECT_FALSE(decodeFrame(garble, Mode::Rtu));
}

class BusControlTest : public ::testing::Test {
protected:
    std::string run(std::string_view line) { return executeControl(line, target_); }

    const std::vector<int> stations_{1, 2, 5};
    Bus bus_{stations_, lineOf(Mode::Rtu), PlantConfig{}};
    LineFaults line_;
    // Only the bus, line_ and a fixed line description are supplied here. The other three hooks
    // are left empty.
    ControlTarget target_{bus_, line_, {}, {}, {}, [] { return std::string("ok 9600 8N1"); }};
};

TEST_F(BusControlTest, AStationBeforeOrAfterTheCommandNamesTheController) {
    EXPECT_EQ(run("station 5 set 0x4708 55"), "ok");
    // With no station named, a command goes to the first controller, so station 1 then reads 11.
    EXPECT_EQ(run("set 0x4708 11"), "ok") << "no station: the first controller";
    EXPECT_EQ(run("get 0x4708 station 5"), "ok 55");
    EXPECT_EQ(run("station 1 get 0x4708"), "ok 11");
    // Station 2 was never set, so it reads the model's starting value of 1000.
    EXPECT_EQ(run("station 2 get 0x4708"), "ok 1000") << "the factory setting";

    EXPECT_EQ(run("fault drop 2 station 5"), "ok");
    // "fault drop 2" arms two drops. A fault given without a count, like the corrupt that follows,
    // arms one.
    EXPECT_EQ(bus_.at(5)->faults.remaining(ReplyFault::Drop), 2);
    EXPECT_EQ(run("fault corrupt"), "ok");
    EXPECT_EQ(bus_.first().faults.remaining(ReplyFault::Corrupt), 1);
    EXPECT_EQ(run("station 2 fault silent on"), "ok");
    EXPECT_TRUE(bus_.at(2)->silent);
    // Silencing a station leaves the line's own silence flag untouched.
    EXPECT_FALSE(line_.silent);
    // A station's clear undoes only that station's faults.
    EXPECT_EQ(run("station 5 fault clear"), "ok");
    EXPECT_EQ(bus_.at(5)->faults.remaining(ReplyFault::Drop), 0);
    EXPECT_TRUE(bus_.at(2)->silent) << "another station's fault stays";
    // With no station named, clear also reaches controllers other than the first: station 2's
    // silence and the first controller's corruption both go.
    EXPECT_EQ(run("fault clear"), "ok");
    EXPECT_FALSE(bus_.at(2)->silent);
    EXPECT_EQ(bus_.first().faults.remaining(ReplyFault::Corrupt), 0);

    // Each entry gives address, framing and baud, in bus order.
    EXPECT_EQ(run("stations"), "ok 1:RTU:9600 2:RTU:9600 5:RTU:9600");
    EXPECT_EQ(run("station 5 address 2"), "ok");
    EXPECT_EQ(run("station 2 fault silent on"), "ok");
    // After station 5 moves to 2, "station 2" names the first controller at 2. The silence
    // therefore shows on the second entry and not on the third.
    EXPECT_EQ(run("stations"), "ok 1:RTU:9600 2:RTU:9600:silent 2:RTU:9600") << "the first one at 2";
}

TEST_F(BusControlTest, BadStationCommandsGetErrors) {
    // These lines are errors for: a station nobody holds, addresses 0 and 248, a non-numeric
    // station, a station with no command, unknown fault kinds, replug, line and stations with a
    // station or argument, a bad new address, and a trailing station word with no number.
    const char* lines[] = {
        "station 3 get 0x4708",
        "station 0 get 0x4708",
        "station 248 stats",
        "station x get 0x4708",
        "station 5",
        "station 5 fault echo on",
        "fault vanish station 5",
        "station 1 replug",
        "station 1 line",
        "station 1 stations",
        "station 1 address 0",
        "address 248",
        "stations 1",
        "get 0x4708 station",
    };
    for (const char* line : lines)
        EXPECT_TRUE(run(line).starts_with("error ")) << '"' << line << '"';
}

TEST_F(BusControlTest, StatsCountTheLineOnceAndEachStation) {
    // The reads for 1, 1 and 5 are answered, the read for 3 is foreign, and the garbage frame is
    // rejected. Each RTU read is eight bytes and each reply seven, so three of each give 24 and
    // 21.
    for (const int station : {1, 1, 5, 3})
        bus_.answer(readRequest(station, kSetValue1, 1, Mode::Rtu), Mode::Rtu);
    bus_.answer("\x01\x03garbage", Mode::Rtu);
    EXPECT_EQ(run("stats"), "ok requests=3 replies=3 exceptions=0 rejected=1 foreign=1 request-bytes=24 "
                            "reply-bytes=21 station-1-requests=2 station-1-replies=2 station-2-requests=0 "
                            "station-2-replies=0 station-5-requests=1 station-5-replies=1");
    // Station 5 took one read as its own and sees the other three as foreign. It also rejects the
    // garbage, and its byte counts cover only its own request and reply.
    EXPECT_EQ(run("station 5 stats"),
              "ok requests=1 replies=1 exceptions=0 rejected=1 foreign=3 request-bytes=8 reply-bytes=7");
}

} // namespace
} // namespace qlx8::sim
