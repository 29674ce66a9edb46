/*
 * Tests the simulator's text control channel and its reply faults. executeControl runs against a
 * one-controller bus with stub unplug, replug and transport hooks, and the tests check register
 * access, parameter rereads, argument errors, fault arming and stats. ReplyFaults is tested
 * directly on how each fault shapes a reply into timed chunks. ControlServer is tested over a real
 * Unix socket for line handling, making room when every client place is taken, and refusing a path
 * that is not a socket.
 */
#include "sim/control_commands.h"
#include "sim/control_server.h"
#include "sim/frame_format.h"
#include "sim/register_table.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace qlx8::sim {
namespace {

class ControlCommandsTest : public ::testing::Test {
protected:
    std::string run(std::string_view line) { return executeControl(line, target_); }

    const std::vector<int> stations_{1};
    Bus bus_{stations_, ModelConfig{}, PlantConfig{}};
    // These references point into bus_, which is declared above them and therefore built first.
    RegisterModel& model_ = bus_.first().model;
    ReplyFaults& faults_ = bus_.first().faults;
    LineFaults line_;
    bool vanished_ = false;
    TransportCounts transports_;
    // Both hooks work through exchange on vanished_. Unplug succeeds only when nothing has
    // vanished yet, so a second unplug returns false. Replug succeeds only after an unplug. The
    // transport hook returns transports_ at the moment stats runs, so a test can fill it in
    // beforehand.
    ControlTarget target_{bus_,
                          line_,
                          [this] { return !std::exchange(vanished_, true); },
                          [this] { return std::exchange(vanished_, false); },
                          [this] { return transports_; },
                          [] { return std::string("ok 19200 8N1"); }};
};

TEST_F(ControlCommandsTest, GetAndSetAnyRegister) {
    // Addresses can be given in hex or decimal: 18184 is 0x4708. 0x1008 reaches the same register
    // through its write address.
    EXPECT_EQ(run("set 0x4708 1234"), "ok");
    EXPECT_EQ(run("get 18184"), "ok 1234");
    EXPECT_EQ(run("get 0x1008"), "ok 1234") << "by write address too";
    // -15 is stored as its 16-bit pattern and read back unsigned: 65536 - 15 = 65521.
    EXPECT_EQ(run("set 0x4700 -15"), "ok");
    EXPECT_EQ(run("get 0x4700"), "ok 65521");
    // The value set at 0x4644 shows up when the model reads reg::kOperationLevel.
    EXPECT_EQ(run("set 0x4644 4"), "ok");
    EXPECT_EQ(model_.read(reg::kOperationLevel, 1).values.front(), 4);
}

TEST_F(ControlCommandsTest, SettingAParameterAsksTheProgramToReRead) {
    EXPECT_EQ(run("set 0x4700 300"), "ok");
    // Writing 0x4700 leaves kParameterReread at 0, while writing 0x4728 sets it to 1.
    EXPECT_EQ(model_.peek(reg::kParameterReread), 0) << "a measured value is no parameter";
    EXPECT_EQ(run("set 0x4728 300"), "ok");
    EXPECT_EQ(model_.peek(reg::kParameterReread), 1);
}

TEST_F(ControlCommandsTest, BadCommandsGetErrors) {
    // Each line breaks one rule: an empty or unknown command, a missing or non-numeric argument, a
    // register above 16 bits or not known, values such as -40000 and 70000, a zero or non-numeric
    // count, a delay of 70000, exception codes 0 and 256, a zero count or bad gap, trailing words,
    // or a switch that is not on or off.
    const char* lines[] = {
        "",
        "bogus",
        "get",
        "get 0x10000",
        "get 0x0001",
        "get 12abc",
        "get --5",
        "set 0x4708",
        "set 0x4708 -40000",
        "set 0x4708 70000",
        "fault",
        "fault melt",
        "fault drop 0",
        "fault drop x",
        "fault delay",
        "fault delay 70000",
        "fault split 2 3",
        "fault exception",
        "fault exception 0",
        "fault exception 256",
        "fault exception 2 0",
        "fault duplicate 0",
        "fault duplicate x",
        "fault duplicate 2 -1",
        "fault duplicate 2 70000",
        "fault duplicate 2 80 1",
        "fault echo",
        "fault echo yes",
        "fault silent on now",
        "stats now",
    };
    for (const char* line : lines)
        EXPECT_TRUE(run(line).starts_with("error ")) << '"' << line << '"';
}

TEST_F(ControlCommandsTest, FaultsAreArmedWithTheirCounts) {
    // A fault with no count is armed once. A given count, as in "corrupt 3", sets how many replies
    // it takes, and "delay 250 2" takes the delay first and the count second.
    EXPECT_EQ(run("fault drop"), "ok");
    EXPECT_EQ(run("fault corrupt 3"), "ok");
    EXPECT_EQ(run("fault delay 250 2"), "ok");
    EXPECT_EQ(faults_.remaining(ReplyFault::Drop), 1);
    EXPECT_EQ(faults_.remaining(ReplyFault::Corrupt), 3);
    EXPECT_EQ(faults_.remaining(ReplyFault::Delay), 2);
    // For an exception the first number is the code and the second the count.
    EXPECT_EQ(run("fault exception 2 4"), "ok");
    EXPECT_EQ(faults_.remaining(ReplyFault::Exception), 4);
    // clear drops every armed fault, shown here by the corrupt count going to 0.
    EXPECT_EQ(run("fault clear"), "ok");
    EXPECT_EQ(faults_.remaining(ReplyFault::Corrupt), 0);
    // The first vanish unplugs. The second fails because the unplug hook returned false. Replug
    // then succeeds.
    EXPECT_EQ(run("fault vanish"), "ok");
    EXPECT_EQ(run("fault vanish"), "error nothing to unplug");
    EXPECT_EQ(run("replug"), "ok");
}

TEST_F(ControlCommandsTest, DuplicatesAreArmedWithCountAndGap) {
    const std::string reply = ":0103020140B9\r\n";
    const struct {
        const char* line;
        int count;
        std::chrono::milliseconds gap;
    } cases[] = {
        {"fault duplicate", 1, ReplyFaults::kDuplicateGap},
        {"fault duplicate 3", 3, ReplyFaults::kDuplicateGap},
        {"fault duplicate 2 150", 2, std::chrono::milliseconds(150)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), "ok");
        EXPECT_EQ(faults_.remaining(ReplyFault::Duplicate), c.count);
        // Shaping sends the reply once and then its copy, so there are two chunks, and the copy
        // waits the armed gap.
        const auto chunks = faults_.shape(reply, modbus::Mode::Ascii);
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[1].after, c.gap);
    }
}

// Echo and silence hold until switched off; clearing the faults silences no adapter's echo, which
// belongs to the line, but lets the controller hear again.
TEST_F(ControlCommandsTest, EchoAndSilenceHoldUntilSwitchedOff) {
    EXPECT_EQ(run("fault echo on"), "ok");
    EXPECT_EQ(run("fault silent on"), "ok");
    EXPECT_TRUE(line_.echo);
    EXPECT_TRUE(line_.silent);
    // clear ends the controller's silence but leaves the adapter echo on line_ switched on.
    EXPECT_EQ(run("fault clear"), "ok");
    EXPECT_TRUE(line_.echo);
    EXPECT_FALSE(line_.silent);
    EXPECT_EQ(run("fault echo off"), "ok");
    EXPECT_FALSE(line_.echo);
}

TEST_F(ControlCommandsTest, StatsReportTheServer) {
    bus_.answer(":010347000001B4\r\n", modbus::Mode::Ascii);
    // The three request counts are reported as line, tcp and modbus-tcp. Of the client counts,
    // only the second and third are printed, as tcp-clients and modbus-tcp-clients.
    transports_.requests = {3, 2, 2};
    transports_.clients = {0, 1, 2};
    // The 17-byte ASCII read request gets a 15-byte reply, which gives the byte totals.
    EXPECT_EQ(run("stats"),
              "ok requests=1 replies=1 exceptions=0 rejected=0 foreign=0 request-bytes=17 "
              "reply-bytes=15 line-requests=3 tcp-requests=2 modbus-tcp-requests=2 tcp-clients=1 "
              "modbus-tcp-clients=2 station-1-requests=1 station-1-replies=1");
}

TEST(ReplyFaults, ShapeTheReply) {
    const std::string reply = ":0103020140B9\r\n";
    ReplyFaults faults{7};
    // With nothing armed, the reply goes out as a single chunk.
    EXPECT_EQ(faults.shape(reply, modbus::Mode::Ascii).size(), 1u);

    faults.arm(ReplyFault::Drop, 1);
    // A drop sends nothing once, and the next shape gives the reply unchanged.
    EXPECT_TRUE(faults.shape(reply, modbus::Mode::Ascii).empty());
    EXPECT_EQ(faults.shape(reply, modbus::Mode::Ascii).front().bytes, reply) << "only once";

    faults.arm(ReplyFault::Split, 1);
    faults.arm(ReplyFault::Delay, 1, std::chrono::milliseconds(300));
    // Split and delay combine: the first piece waits the delay, the next waits the split gap, and
    // the pieces join back into the reply.
    const auto pieces = faults.shape(reply, modbus::Mode::Ascii);
    ASSERT_EQ(pieces.size(), ReplyFaults::kSplitPieces);
    EXPECT_EQ(pieces[0].after, std::chrono::milliseconds(300));
    EXPECT_EQ(pieces[1].after, ReplyFaults::kSplitGap);
    EXPECT_EQ(pieces[0].bytes + pieces[1].bytes + pieces[2].bytes, reply);

    faults.arm(ReplyFault::WrongAddress, 1);
    const auto moved = faults.shape(reply, modbus::Mode::Ascii).front().bytes;
    // WrongAddress makes a reply from station 1 pass only as a reply from station 2.
    EXPECT_FALSE(modbus::validateResponse(moved, modbus::Mode::Ascii, 1).valid);
    EXPECT_TRUE(modbus::validateResponse(moved, modbus::Mode::Ascii, 2).valid);

    faults.arm(ReplyFault::Corrupt, 1);
    const auto corrupted = faults.shape(reply, modbus::Mode::Ascii).front().bytes;
    // Corrupt keeps the length but makes the reply fail the check.
    EXPECT_EQ(corrupted.size(), reply.size());
    EXPECT_FALSE(modbus::validateResponse(corrupted, modbus::Mode::Ascii, 1).valid);
}

// A duplicated reply goes out whole a second time, the gap after the first copy (which alone
// carries a delay); while the copy waits, the controller listens again.
TEST(ReplyFaults, DuplicateSendsTheWholeReplyAgain) {
    const std::string reply = ":0103020140B9\r\n";
    ReplyFaults faults{7};
    // One copy is armed, 90 ms behind the first. With split also armed, each copy comes in
    // kSplitPieces pieces.
    faults.armDuplicate(1, std::chrono::milliseconds(90));
    faults.arm(ReplyFault::Split, 1);
    faults.arm(ReplyFault::Delay, 1, std::chrono::milliseconds(300));
    const auto chunks = faults.shape(reply, modbus::Mode::Ascii);
    ASSERT_EQ(chunks.size(), 2 * ReplyFaults::kSplitPieces);
    std::string first;
    std::string copy;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const bool repeat = i >= ReplyFaults::kSplitPieces;
        // The repeat flag marks exactly the chunks that belong to the copy.
        EXPECT_EQ(chunks[i].repeat, repeat) << i;
        (repeat ? copy : first) += chunks[i].bytes;
    }
    EXPECT_EQ(first, reply);
    EXPECT_EQ(copy, reply);
    // Only the first copy carries the delay. The copy's first chunk waits the duplicate gap
    // instead.
    EXPECT_EQ(chunks.front().after, std::chrono::milliseconds(300));
    EXPECT_EQ(chunks[ReplyFaults::kSplitPieces].after, std::chrono::milliseconds(90));
    // Every fault was armed for one reply, so the next shape is whole.
    EXPECT_EQ(faults.shape(reply, modbus::Mode::Ascii).size(), 1u) << "only once";
}

// An exception reply keeps the station and the function (with bit 7) and carries the armed code,
// in both framings.
TEST(ReplyFaults, ExceptionReplacesTheReply) {
    const std::vector<std::uint8_t> answer{0x01, 0x03, 0x02, 0x01, 0x40};
    for (const modbus::Mode mode : {modbus::Mode::Ascii, modbus::Mode::Rtu}) {
        ReplyFaults faults{7};
        // The next reply becomes an exception with code 2.
        faults.armException(2, 1);
        const auto refused = faults.shape(encodeFrame(answer, mode), mode).front().bytes;
        const modbus::Response response = modbus::validateResponse(refused, mode, 1);
        ASSERT_TRUE(response.valid);
        // Function 0x03 becomes 0x83, with its top bit set, and code 2 follows it.
        EXPECT_EQ(response.bytes, (std::vector<std::uint8_t>{0x01, 0x83, 0x02}));
        EXPECT_EQ(faults.shape(encodeFrame(answer, mode), mode).front().bytes, encodeFrame(answer, mode))
            << "only once";
    }
}

// The network's faults: a reply a byte per segment, held back for the next, with a wrong
// transaction id, or after a copy with one. Each fault takes one reply.
TEST(ReplyFaults, NetworkFaultsShapeTheReply) {
    const std::string reply = modbus::mbapFrame(0x0102, std::string("\x01\x03\x02\x01\x40", 5));
    const std::string wrongId = modbus::mbapFrame(0x8102, std::string("\x01\x03\x02\x01\x40", 5));
    ReplyFaults faults{7};
    // Arms one reply's worth of the given fault, then shapes the reply for TCP.
    const auto shaped = [&](ReplyFault fault) {
        faults.arm(fault, 1);
        return faults.shape(reply, modbus::Mode::Tcp);
    };
    const auto bytewise = shaped(ReplyFault::Bytewise);
    // Bytewise gives one chunk for each byte of the MBAP frame.
    ASSERT_EQ(bytewise.size(), reply.size());
    EXPECT_EQ(bytewise[1].bytes, reply.substr(1, 1));
    // WrongId sends the reply under id 0x8102 instead of 0x0102. WrongIdFirst sends that wrong-id
    // copy ahead of the correct reply.
    EXPECT_EQ(shaped(ReplyFault::WrongId).front().bytes, wrongId);
    EXPECT_EQ(shaped(ReplyFault::WrongIdFirst).front().bytes, wrongId + reply);
    EXPECT_EQ(shaped(ReplyFault::Corrupt).front().bytes.size(), reply.size());
    // Corrupt is armed outside shaped here so the shaped bytes can be validated, and the validator
    // must report them as BadHeader.
    faults.arm(ReplyFault::Corrupt, 1);
    EXPECT_EQ(
        modbus::validateResponse(faults.shape(reply, modbus::Mode::Tcp).front().bytes, modbus::Mode::Tcp, 1)
            .fault,
        modbus::FrameFault::BadHeader)
        << "without a checksum the damage is put where it shows";
    faults.armException(2, 1);
    // An exception reply keeps the transaction id of the reply it replaces.
    EXPECT_EQ(modbus::mbapTransactionId(faults.shape(reply, modbus::Mode::Tcp).front().bytes), 0x0102);

    std::string heldBack;
    auto first = shaped(ReplyFault::Join);
    // Join keeps the reply in heldBack and leaves nothing to send now.
    joinHeldBack(first, heldBack);
    EXPECT_TRUE(first.empty());
    auto second = faults.shape(wrongId, modbus::Mode::Tcp);
    // The next reply, with no fault armed, goes out with the held one in front of it.
    joinHeldBack(second, heldBack);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second.front().bytes, reply + wrongId) << "the held reply goes out with the next";
    EXPECT_EQ(faults.shape(reply, modbus::Mode::Tcp).front().bytes, reply) << "only once each";
}

// A real socket: a client's lines are answered in order, split writes included.
TEST(ControlServer, AnswersLinesOverAUnixSocket) {
    // The pid in the name keeps test runs that happen at the same time from sharing a socket path.
    const auto path =
        std::filesystem::temp_directory_path() / ("qlx8-sim-test-" + std::to_string(::getpid()));
    ControlServer server{path, [](std::string_view line) { return "ok " + std::string(line); }};

    const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The second line is split across two writes. The server has to keep "get 0x47" until "08\n"
    // completes it.
    const std::string request = "stats\nget 0x47";
    ASSERT_EQ(::write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    ASSERT_EQ(::write(client, "08\n", 3), 3);

    std::string received;
    // Polls up to 50 times, waiting at most 100 ms each. The server's descriptors come first and
    // the client's last, so onPoll is given all but the last.
    for (int round = 0; round < 50 && received != "ok stats\nok get 0x4708\n"; ++round) {
        std::vector<pollfd> fds;
        server.appendPollFds(fds);
        fds.push_back({client, POLLIN, 0});
        ASSERT_GE(::poll(fds.data(), fds.size(), 100), 0);
        server.onPoll(std::span<const pollfd>(fds).first(fds.size() - 1));
        if ((fds.back().revents & POLLIN) != 0) {
            char buffer[256];
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    EXPECT_EQ(received, "ok stats\nok get 0x4708\n");
    ::close(client);
}

// Clients that connect and say nothing cannot lock the channel: once all places are taken, a
// newcomer takes the place of the one that has been quiet longest.
TEST(ControlServer, IdleClientsDoNotLockOutANewOne) {
    const auto path =
        std::filesystem::temp_directory_path() / ("qlx8-sim-idle-" + std::to_string(::getpid()));
    ControlServer server{path, [](std::string_view line) { return "ok " + std::string(line); }};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    const auto connectClient = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    // Runs the server until `fd` has a line for us, or it is closed; what arrived.
    const auto replyTo = [&](int fd) {
        std::string received;
        // POLLHUP counts too, so a closed socket is noticed. A read of 0 or less returns what came
        // so far, marked closed.
        for (int round = 0; round < 50 && received.find('\n') == std::string::npos; ++round) {
            std::vector<pollfd> fds;
            server.appendPollFds(fds);
            fds.push_back({fd, POLLIN, 0});
            EXPECT_GE(::poll(fds.data(), fds.size(), 100), 0);
            server.onPoll(std::span<const pollfd>(fds).first(fds.size() - 1));
            if ((fds.back().revents & (POLLIN | POLLHUP)) == 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return received + "<closed>";
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    };

    std::vector<int> idle;
    // Fills every client place, each client having spoken once and been answered.
    for (std::size_t i = 0; i < ControlServer::kMaxClients; ++i) {
        idle.push_back(connectClient());
        ASSERT_EQ(::write(idle.back(), "hello\n", 6), 6);
        ASSERT_EQ(replyTo(idle.back()), "ok hello\n");
    }
    const int newcomer = connectClient();
    ASSERT_EQ(::write(newcomer, "stats\n", 6), 6);
    EXPECT_EQ(replyTo(newcomer), "ok stats\n");
    // The first client, quiet the longest, is the one closed to admit the newcomer.
    EXPECT_EQ(replyTo(idle.front()), "<closed>") << "the quietest client made room";
    // The last of the earlier clients is still connected and is answered.
    ASSERT_EQ(::write(idle.back(), "get 1\n", 6), 6);
    EXPECT_EQ(replyTo(idle.back()), "ok get 1\n");
    for (const int fd : idle)
        ::close(fd);
    ::close(newcomer);
}

TEST(ControlServer, RefusesAPathThatIsNotASocket) {
    const auto path =
        std::filesystem::temp_directory_path() / ("qlx8-sim-file-" + std::to_string(::getpid()));
    { std::ofstream(path) << "keep me"; }
    // A regular file at the path makes the constructor throw, and the file is left in place.
    EXPECT_THROW(ControlServer(path, [](std::string_view) { return std::string(); }), std::runtime_error);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}

} // namespace
} // namespace qlx8::sim
