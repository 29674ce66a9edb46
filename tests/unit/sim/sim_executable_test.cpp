// End to end: the real qlx8-sim executable on a pseudo-terminal, reached through its COM link
// with plain POSIX calls, as the program's serial component reaches it.
#include "sim_frames.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// The process environment, copied into the child after its own ports-directory entry.
extern char** environ;

namespace qlx8::sim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using modbus::Mode;

// Reads from fd until `done` holds for what arrived or the time is up.
template <typename Done>
std::string readUntil(int fd, std::chrono::milliseconds limit, Done done) {
    // The remaining time is recomputed on each round, so the whole wait stays within limit however
    // many reads arrive. On timeout, end of file or a read error, it returns what came so far,
    // possibly empty.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(text)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        // A remaining time of zero or less, a poll timeout, or a poll error ends the wait.
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string readLine(int fd) {
    // Waits up to five seconds for a line feed. An empty result means the stream closed or stayed
    // quiet.
    return readUntil(fd, 5s, [](const std::string& t) { return t.find('\n') != std::string::npos; });
}

class SimProcess {
public:
    // Spawns the simulator with its stdout on a pipe and QLX8_PORTS_DIR pointing at portsDir. If
    // the pipe cannot be made, pid_ and stdout_ both stay -1.
    SimProcess(const std::vector<std::string>& args, const fs::path& portsDir) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> env{"QLX8_PORTS_DIR=" + portsDir.string()};
        // Inherited QLX8_PORTS_DIR entries are skipped, so the child sees only the one set above.
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "QLX8_PORTS_DIR=", 15) != 0)
                env.emplace_back(*e);
        }
        std::vector<std::string> argv{QLX8_SIM_EXECUTABLE};
        argv.insert(argv.end(), args.begin(), args.end());
        // The pointer arrays point into argv and env, which outlive the call. A failed spawn
        // leaves pid_ at -1, so the destructor sends no signal.
        if (::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointers(argv).data(),
                          pointers(env).data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stdout_ = out[0];
    }
    // Kills a simulator that is still running and reaps it, so a failed assertion does not leave a
    // process holding the link or socket.
    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0)
            ::close(stdout_);
    }
    int stdoutFd() const { return stdout_; }
    // Asks the simulator to stop and returns its exit status.
    int stop() {
        ::kill(pid_, SIGTERM);
        // The pid is swapped to -1 before waiting, so the destructor will not signal a process
        // already reaped.
        int status = 0;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        // The exit code if the simulator exited, or -1 if a signal ended it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Pointers into each string's buffer, followed by the null entry posix_spawn needs. They stay
    // valid only while strings is alive and unchanged.
    static std::vector<char*> pointers(std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (std::string& s : strings)
            result.push_back(s.data());
        result.push_back(nullptr);
        return result;
    }
    pid_t pid_ = -1;
    int stdout_ = -1;
};

// O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, and raw mode
// turns off echo and line handling so bytes pass unchanged. The descriptor is returned even if the
// mode cannot be set, and is -1 if open failed.
int openRaw(const fs::path& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    if (fd >= 0 && ::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    return fd;
}

// An RTU reply ends by its length, which its function code gives.
bool rtuReplyComplete(const std::string& t) {
    // Under three bytes, the function code and byte count are not both known yet.
    if (t.size() < 3)
        return false;
    const auto function = static_cast<std::uint8_t>(t[1]);
    // A single-register write reply is 8 bytes: address, function, register, value and CRC.
    if (function == 0x06)
        return t.size() >= 8;
    // An exception reply has the function's high bit set and is 5 bytes: address, function, code
    // and CRC.
    if ((function & 0x80) != 0)
        return t.size() >= 5;
    // A read reply is address, function, byte count, the data and CRC, so eight registers give 5 +
    // 16 = 21 bytes.
    return t.size() >= 5u + static_cast<std::uint8_t>(t[2]);
}

// Writes the request in one call, then reads an ASCII reply up to its line feed or any other reply
// by the RTU length rule. On timeout it returns whatever arrived.
std::string exchange(int fd, const std::string& request, Mode mode, std::chrono::milliseconds limit = 2s) {
    EXPECT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    if (mode == Mode::Ascii)
        return readUntil(fd, limit, [](const std::string& t) { return t.find('\n') != std::string::npos; });
    return readUntil(fd, limit, rtuReplyComplete);
}

// Sends one command line to the control socket and returns its one-line reply, line feed included.
// A failed connect or write returns an empty string, which never matches an expected "ok" reply.
std::string control(const fs::path& socketPath, const std::string& command) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than sun_path holds leaves the zeroed last byte as the path's
    // terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, (command + "\n").data(), command.size() + 1) == static_cast<ssize_t>(command.size() + 1))
        reply = readLine(fd);
    ::close(fd);
    return reply;
}

// Everything that arrives until `count` bytes came or the time is up.
std::string readAtLeast(int fd, std::size_t count, std::chrono::milliseconds limit = 2s) {
    return readUntil(fd, limit, [count](const std::string& t) { return t.size() >= count; });
}

// Whatever arrives within `limit`: used to show that nothing more comes.
std::string readFor(int fd, std::chrono::milliseconds limit) {
    // The predicate never holds, so this always waits the full limit.
    return readUntil(fd, limit, [](const std::string&) { return false; });
}

void send(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// How long `characters` take on the line at `baud` with `bits` a character.
std::chrono::microseconds wireTime(double characters, int bits, int baud) {
    // For example, one 11-bit character at 2400 baud is 11 * 1000000 / 2400 = 4583 microseconds
    // after truncation.
    return std::chrono::microseconds(static_cast<long>(characters * bits * 1'000'000 / baud));
}

class SimExecutableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the directory by process id and test name keeps concurrent runs and successive
        // tests from sharing a ports directory or socket. It is cleared first in case an earlier
        // run left it behind.
        dir_ = fs::temp_directory_path() / ("qlx8-sim-e2e-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path ports() const { return dir_ / "ports"; }
    fs::path socket() const { return dir_ / "control.sock"; }

    fs::path dir_;
};

TEST_F(SimExecutableTest, AnswersAReadOnItsComLinkInAscii) {
    // Only --com and --control are given, so the start line shows the defaults checked below.
    SimProcess sim({"--com", "3", "--control", socket().string()}, ports());
    const std::string startLine = readLine(sim.stdoutFd());
    ASSERT_NE(
        startLine.find(" as COM3 (ASCII, address 1, 8 channels, level 0), control " + socket().string()),
        std::string::npos)
        << startLine;
    // COM3 in the ports directory is a symbolic link to the simulator's side of the
    // pseudo-terminal.
    ASSERT_TRUE(fs::is_symlink(ports() / "COM3"));

    const int fd = openRaw(ports() / "COM3");
    ASSERT_GE(fd, 0);
    const std::string reply = exchange(fd, testing::readRequest(1, 0x4700, 8, Mode::Ascii), Mode::Ascii);
    const modbus::Response response = modbus::validateResponse(reply, Mode::Ascii, 1);
    ASSERT_TRUE(response.valid) << reply;
    EXPECT_EQ(response.registerValues.size(), 8u);

    // The control channel's set writes the register without using the line, and the following line
    // read must see it.
    EXPECT_EQ(control(socket(), "set 0x4708 777"), "ok\n");
    const std::string sv = exchange(fd, testing::readRequest(1, 0x4708, 1, Mode::Ascii), Mode::Ascii);
    EXPECT_EQ(modbus::validateResponse(sv, Mode::Ascii, 1).registerValues, std::vector<std::uint16_t>{777});
    ::close(fd);

    EXPECT_EQ(sim.stop(), 0);
    // symlink_status looks at the link itself, so even a dangling link left behind would fail this
    // check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ports() / "COM3"))) << "the link goes with the simulator";
    EXPECT_FALSE(fs::exists(socket()));
}

TEST_F(SimExecutableTest, RtuWriteIsEchoedAndFaultsComeThroughTheControlChannel) {
    SimProcess sim(
        {"--com", "7", "--mode", "rtu", "--address", "17", "--channels", "4", "--control", socket().string()},
        ports());
    ASSERT_NE(readLine(sim.stdoutFd()).find("(RTU, address 17, 4 channels"), std::string::npos);
    const int fd = openRaw(ports() / "COM7");
    ASSERT_GE(fd, 0);

    const std::string write = testing::writeRequest(17, 0x1008, 1500, Mode::Rtu);
    // The reply to a single-register write is the request itself, byte for byte.
    EXPECT_EQ(exchange(fd, write, Mode::Rtu), write);
    // Written at 0x1008 and read at 0x4708, as in the register model's own mapping.
    EXPECT_EQ(control(socket(), "get 0x4708"), "ok 1500\n");

    const std::string read = testing::readRequest(17, 0x4700, 8, Mode::Rtu);
    const auto pv = modbus::validateResponse(exchange(fd, read, Mode::Rtu), Mode::Rtu, 17).registerValues;
    ASSERT_EQ(pv.size(), 8u);
    EXPECT_EQ(pv[4], 0x8003) << "channel 5 is not found on a four-channel controller";

    // With wrong-address set, the reply carries station 18, so it validates for 18 and not for the
    // 17 that was asked.
    EXPECT_EQ(control(socket(), "fault wrong-address"), "ok\n");
    const std::string moved = exchange(fd, read, Mode::Rtu);
    EXPECT_FALSE(modbus::validateResponse(moved, Mode::Rtu, 17).valid);
    EXPECT_TRUE(modbus::validateResponse(moved, Mode::Rtu, 18).valid);

    EXPECT_EQ(control(socket(), "fault drop"), "ok\n");
    // With drop set, nothing arrives within 300 ms.
    EXPECT_EQ(exchange(fd, read, Mode::Rtu, 300ms), "");
    // All four requests sent on the line so far are counted.
    EXPECT_TRUE(control(socket(), "stats").starts_with("ok requests=4 replies=4 "));
    ::close(fd);
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(SimExecutableTest, VanishedLineCanBePluggedInAgain) {
    SimProcess sim({"--com", "2", "--control", socket().string()}, ports());
    ASSERT_FALSE(readLine(sim.stdoutFd()).empty());
    const int fd = openRaw(ports() / "COM2");
    ASSERT_GE(fd, 0);

    // After vanish, poll on the still-open descriptor must report hang-up or error within two
    // seconds.
    EXPECT_EQ(control(socket(), "fault vanish"), "ok\n");
    pollfd entry{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 2000), 1);
    EXPECT_NE(entry.revents & (POLLHUP | POLLERR), 0) << "the program sees its device go";
    ::close(fd);

    // replug restores the link, so a fresh open reaches a simulator that answers again.
    EXPECT_EQ(control(socket(), "replug"), "ok\n");
    const int again = openRaw(ports() / "COM2");
    ASSERT_GE(again, 0);
    const std::string reply = exchange(again, testing::readRequest(1, 0x47F1, 1, Mode::Ascii), Mode::Ascii);
    EXPECT_EQ(modbus::validateResponse(reply, Mode::Ascii, 1).registerValues,
              std::vector<std::uint16_t>{0x0220});
    ::close(again);
    EXPECT_EQ(sim.stop(), 0);
}

// Like the controller's half-duplex port, the simulator answers one request at a time: requests
// that arrive while a (here delayed) reply is still to go out are dropped, not queued.
TEST_F(SimExecutableTest, RequestsArrivingWhileAnsweringAreDropped) {
    SimProcess sim({"--com", "4", "--mode", "rtu", "--control", socket().string()}, ports());
    ASSERT_FALSE(readLine(sim.stdoutFd()).empty());
    const int fd = openRaw(ports() / "COM4");
    ASSERT_GE(fd, 0);
    // The first reply is held back for 1.5 s, and the 200 reads below are written during that
    // time.
    EXPECT_EQ(control(socket(), "fault delay 1500"), "ok\n");

    const std::string version = testing::readRequest(1, 0x47F1, 1, Mode::Rtu);
    const std::string presentValues = testing::readRequest(1, 0x4700, 8, Mode::Rtu);
    ASSERT_EQ(::write(fd, version.data(), version.size()), static_cast<ssize_t>(version.size()));
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(::write(fd, presentValues.data(), presentValues.size()),
                  static_cast<ssize_t>(presentValues.size()));
    const std::string reply = readUntil(fd, 5s, rtuReplyComplete);
    EXPECT_EQ(modbus::validateResponse(reply, Mode::Rtu, 1).registerValues,
              std::vector<std::uint16_t>{0x0220});
    // Only one request is counted; the 200 sent while the reply was pending were dropped, not
    // queued.
    EXPECT_TRUE(control(socket(), "stats").starts_with("ok requests=1 replies=1 "));

    // Once the reply is out, a new request is answered normally.
    const std::string next = exchange(fd, presentValues, Mode::Rtu);
    EXPECT_EQ(modbus::validateResponse(next, Mode::Rtu, 1).registerValues.size(), 8u)
        << "listening again once the reply is out";
    EXPECT_EQ(readUntil(fd, 300ms, [](const std::string&) { return false; }), "")
        << "nothing else was queued";
    ::close(fd);
    EXPECT_EQ(sim.stop(), 0);
}

// What the program sent before closing the line, and the replies on their way to it, are not
// handed to the next session: its first answer is the one to its own first request.
TEST_F(SimExecutableTest, AClosedSessionLeavesNoRepliesForTheNext) {
    SimProcess sim({"--com", "5", "--mode", "rtu", "--control", socket().string()}, ports());
    ASSERT_FALSE(readLine(sim.stdoutFd()).empty());
    const struct {
        const char* name;
        const char* fault;
    } cases[] = {{"answered at once", "fault clear"}, {"answer delayed", "fault delay 300"}};
    // In each case, the first session sends a one-register read and closes without reading.
    // Answered at once, the reply may already be on its way; with a 300 ms delay it is still
    // pending at the close.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(control(socket(), c.fault), "ok\n");
        const int first = openRaw(ports() / "COM5");
        ASSERT_GE(first, 0);
        const std::string version = testing::readRequest(1, 0x47F1, 1, Mode::Rtu);
        ASSERT_EQ(::write(first, version.data(), version.size()), static_cast<ssize_t>(version.size()));
        ::close(first);
        // The control channel is served after the line: its answer means the close was seen.
        EXPECT_TRUE(control(socket(), "stats").starts_with("ok "));
        // The delay is cleared so the second session's reply comes promptly.
        EXPECT_EQ(control(socket(), "fault clear"), "ok\n");

        const int second = openRaw(ports() / "COM5");
        ASSERT_GE(second, 0);
        // A leftover one-register reply would be 7 bytes and fail the eight-register check; the
        // size in the message shows which reply arrived.
        const std::string reply = exchange(second, testing::readRequest(1, 0x4700, 8, Mode::Rtu), Mode::Rtu);
        EXPECT_EQ(modbus::validateResponse(reply, Mode::Rtu, 1).registerValues.size(), 8u)
            << "got a reply of " << reply.size() << " bytes";
        ::close(second);
    }
    EXPECT_EQ(sim.stop(), 0);
}

// A session that opens the line at once after another closed it, as a device server does for its
// next client, gets the answers to its own requests, each on the first try.
TEST_F(SimExecutableTest, ASessionRightAfterAnotherGetsItsAnswers) {
    SimProcess sim({"--com", "5", "--mode", "rtu", "--control", socket().string()}, ports());
    ASSERT_FALSE(readLine(sim.stdoutFd()).empty());
    const std::string request = testing::readRequest(1, 0x4700, 8, Mode::Rtu);
    // Forty open, exchange and close rounds run back to back; ASSERT stops at the first session
    // with a wrong or missing reply.
    for (int session = 0; session < 40; ++session) {
        const int fd = openRaw(ports() / "COM5");
        ASSERT_GE(fd, 0);
        const std::string reply = exchange(fd, request, Mode::Rtu);
        ::close(fd);
        ASSERT_EQ(modbus::validateResponse(reply, Mode::Rtu, 1).registerValues.size(), 8u)
            << "session " << session << " got a reply of " << reply.size() << " bytes";
    }
    EXPECT_EQ(sim.stop(), 0);
}

// Paced, a reply comes no sooner than the line could carry the request, the silence before the
// reply (RTU: 3.5 characters) and the reply itself: at 2400 baud an 8-register read takes
// (8 + 3.5 + 21) characters of 11 bits in RTU and (17 + 43) characters of 10 bits in ASCII.
TEST_F(SimExecutableTest, PacedRepliesWaitForTheRequestsOwnTimeOnTheWire) {
    struct Case {
        Mode mode;
        std::chrono::microseconds wireTime;
    };
    // The RTU expression counts half characters so the 3.5 stays whole: 16 + 7 + 42 = 65 halves,
    // or 32.5 characters of 11 bits at 2400 baud, about 149 ms. ASCII is 60 characters of 10 bits,
    // 250 ms.
    const Case cases[] = {
        {Mode::Rtu, std::chrono::microseconds((8 * 2 + 7 + 21 * 2) * 11 * 1'000'000 / 2 / 2400)},
        {Mode::Ascii, std::chrono::microseconds((17 + 43) * 10 * 1'000'000 / 2400)}};
    for (const Case& c : cases) {
        const bool ascii = c.mode == Mode::Ascii;
        // Each mode gets its own simulator, since the mode is set at start.
        SimProcess sim({"--com", "5", "--mode", ascii ? "ascii" : "rtu", "--pace", "--baud", "2400",
                        "--control", socket().string()},
                       ports());
        ASSERT_FALSE(readLine(sim.stdoutFd()).empty());
        const int fd = openRaw(ports() / "COM5");
        ASSERT_GE(fd, 0);
        const auto sent = std::chrono::steady_clock::now();
        const std::string reply = exchange(fd, testing::readRequest(1, 0x4700, 8, c.mode), c.mode, 5s);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_EQ(modbus::validateResponse(reply, c.mode, 1).registerValues.size(), 8u);
        EXPECT_GE(took, c.wireTime) << (ascii ? "ASCII" : "RTU");
        ::close(fd);
        EXPECT_EQ(sim.stop(), 0);
    }
}

// An adapter that hears itself hands the program every byte it sent, ahead of the reply and also
// when nothing answers: another station's request, a silent controller. A write's echo is the
// very frame that confirms it, yet a silent controller has not stored the value.
TEST_F(SimExecutableTest, EchoComesBackWhateverTheControllerDoes) {
    // ASCII turns the echo on with --echo at start, RTU with the fault echo on command once
    // running.
    for (const Mode mode : {Mode::Ascii, Mode::Rtu}) {
        const bool ascii = mode == Mode::Ascii;
        SCOPED_TRACE(ascii ? "ASCII, --echo" : "RTU, fault echo on");
        std::vector<std::string> args{"--com",          "6", "--mode", ascii ? "ascii" : "rtu", "--control",
                                      socket().string()};
        if (ascii)
            args.push_back("--echo");
        SimProcess sim(args, ports());
        ASSERT_FALSE(readLine(sim.stdoutFd()).empty());
        const int fd = openRaw(ports() / "COM6");
        ASSERT_GE(fd, 0);
        if (!ascii) {
            EXPECT_EQ(control(socket(), "fault echo on"), "ok\n");
        }

        const std::string version = testing::readRequest(1, 0x47F1, 1, mode);
        send(fd, version);
        // The echo is exactly the request's length, so completeness is judged only on what follows
        // it.
        const std::string echoAndReply = readUntil(fd, 2s, [&](const std::string& t) {
            const std::string rest = t.size() > version.size() ? t.substr(version.size()) : std::string();
            return ascii ? rest.ends_with('\n') : rtuReplyComplete(rest);
        });
        EXPECT_EQ(echoAndReply.substr(0, version.size()), version);
        // std::min keeps substr within range when less than the echo arrived.
        const std::string reply = echoAndReply.substr(std::min(version.size(), echoAndReply.size()));
        EXPECT_EQ(modbus::validateResponse(reply, mode, 1).registerValues,
                  std::vector<std::uint16_t>{0x0220});

        const std::string otherStation = testing::readRequest(2, 0x47F1, 1, mode);
        send(fd, otherStation);
        // A request for station 2 comes back as its echo alone; the 300 ms read shows that no
        // reply follows.
        EXPECT_EQ(readAtLeast(fd, otherStation.size()), otherStation);
        EXPECT_EQ(readFor(fd, 300ms), "") << "no station 2 on the line";

        // A silent controller still lets the echo through, but it sends no reply and stores
        // nothing.
        EXPECT_EQ(control(socket(), "fault silent on"), "ok\n");
        const std::string write = testing::writeRequest(1, 0x1008, 1500, mode);
        send(fd, write);
        EXPECT_EQ(readAtLeast(fd, write.size()), write);
        EXPECT_EQ(readFor(fd, 300ms), "") << "only the echo";
        EXPECT_NE(control(socket(), "get 0x4708"), "ok 1500\n") << "the silent controller stored nothing";

        EXPECT_EQ(control(socket(), "fault clear"), "ok\n");
        // fault clear leaves the echo on, so the write comes back twice: the echo, then the
        // controller's identical reply.
        send(fd, write);
        EXPECT_EQ(readAtLeast(fd, 2 * write.size()), write + write) << "the echo, then the controller's";
        EXPECT_EQ(control(socket(), "get 0x4708"), "ok 1500\n");

        // With the echo off, one copy arrives, the controller's reply.
        EXPECT_EQ(control(socket(), "fault echo off"), "ok\n");
        send(fd, write);
        EXPECT_EQ(readAtLeast(fd, write.size()), write);
        EXPECT_EQ(readFor(fd, 300ms), "") << "the controller's answer alone";
        ::close(fd);
        EXPECT_EQ(sim.stop(), 0);
    }
}

// Paced, each echoed byte comes back no sooner than it went out on the wire, and the reply after
// the whole echo: at 2400 baud in RTU a character takes 11 bits.
TEST_F(SimExecutableTest, PacedEchoComesBackAtWirePaceAheadOfTheReply) {
    SimProcess sim(
        {"--com", "6", "--mode", "rtu", "--pace", "--baud", "2400", "--echo", "--control", socket().string()},
        ports());
    ASSERT_FALSE(readLine(sim.stdoutFd()).empty());
    const int fd = openRaw(ports() / "COM6");
    ASSERT_GE(fd, 0);
    const std::string request = testing::readRequest(1, 0x47F1, 1, Mode::Rtu);
    const auto sent = std::chrono::steady_clock::now();
    send(fd, request);
    // The time of the first byte is taken before the rest of the echo is read.
    const std::string first = readAtLeast(fd, 1);
    const auto firstByte = std::chrono::steady_clock::now() - sent;
    const std::string echo = first + readAtLeast(fd, request.size() - first.size());
    const auto wholeEcho = std::chrono::steady_clock::now() - sent;
    ASSERT_GE(echo.size(), request.size());
    EXPECT_EQ(echo.substr(0, request.size()), request);
    // The first echoed byte comes no sooner than one 11-bit character, 4583 µs. The whole echo of
    // the 8-byte read comes no sooner than 8 × 4583 µs, about 36.7 ms.
    EXPECT_GE(firstByte, wireTime(1, 11, 2400));
    EXPECT_GE(wholeEcho, wireTime(static_cast<double>(request.size()), 11, 2400));

    // Part of the reply may have arrived with the echo's last read, so it is judged together with
    // the new bytes.
    const std::string reply = echo.substr(request.size()) + readUntil(fd, 2s, [&](const std::string& t) {
                                  return rtuReplyComplete(echo.substr(request.size()) + t);
                              });
    EXPECT_EQ(modbus::validateResponse(reply, Mode::Rtu, 1).registerValues,
              std::vector<std::uint16_t>{0x0220});
    ::close(fd);
    EXPECT_EQ(sim.stop(), 0);
}

// A duplicated reply comes a second time after its gap. Meanwhile the controller listens again: a
// request sent once the first copy came is answered after the copy.
TEST_F(SimExecutableTest, DuplicatedReplyComesAgainAfterItsGap) {
    SimProcess sim({"--com", "6", "--mode", "rtu", "--control", socket().string()}, ports());
    ASSERT_FALSE(readLine(sim.stdoutFd()).empty());
    const int fd = openRaw(ports() / "COM6");
    ASSERT_GE(fd, 0);
    // One extra copy of each reply is sent 150 ms after the first.
    EXPECT_EQ(control(socket(), "fault duplicate 1 150"), "ok\n");

    const std::string version = testing::readRequest(1, 0x47F1, 1, Mode::Rtu);
    const auto sent = std::chrono::steady_clock::now();
    const std::string first = exchange(fd, version, Mode::Rtu);
    EXPECT_EQ(modbus::validateResponse(first, Mode::Rtu, 1).registerValues,
              std::vector<std::uint16_t>{0x0220});

    const std::string presentValues = testing::readRequest(1, 0x4700, 8, Mode::Rtu);
    // Sent after the first copy arrived, while the gap is still running.
    send(fd, presentValues);
    // Eight registers come in 5 + 16 bytes.
    const std::string copyAndNext = readAtLeast(fd, first.size() + 21);
    // Measured from the first request, so the copy cannot have come before its 150 ms gap.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 150ms);
    EXPECT_EQ(copyAndNext.substr(0, first.size()), first);
    const std::string next = copyAndNext.substr(std::min(first.size(), copyAndNext.size()));
    EXPECT_EQ(modbus::validateResponse(next, Mode::Rtu, 1).registerValues.size(), 8u)
        << "the request sent during the gap is answered";
    // No third copy and no second copy of the later reply arrives.
    EXPECT_EQ(readFor(fd, 300ms), "") << "one duplicate only";
    EXPECT_TRUE(control(socket(), "stats").starts_with("ok requests=2 replies=2 "));
    ::close(fd);
    EXPECT_EQ(sim.stop(), 0);
}

// A late reply at 9600 baud, paced, comes the delay after the request's and its own time on the
// wire: (8 + 3.5 + 7) characters of 11 bits besides the delay.
TEST_F(SimExecutableTest, PacedLateReplyComesThatLate) {
    // At 9600 baud, a one-register reply is 7 bytes; 18.5 characters of 11 bits add about 21.2 ms
    // to each delay.
    for (const int delayMs : {250, 600}) {
        SCOPED_TRACE(delayMs);
        SimProcess sim(
            {"--com", "6", "--mode", "rtu", "--pace", "--baud", "9600", "--control", socket().string()},
            ports());
        ASSERT_FALSE(readLine(sim.stdoutFd()).empty());
        const int fd = openRaw(ports() / "COM6");
        ASSERT_GE(fd, 0);
        EXPECT_EQ(control(socket(), "fault delay " + std::to_string(delayMs)), "ok\n");
        const auto sent = std::chrono::steady_clock::now();
        // The 3 s limit leaves room beyond the 600 ms delay and the time on the wire.
        const std::string reply = exchange(fd, testing::readRequest(1, 0x47F1, 1, Mode::Rtu), Mode::Rtu, 3s);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_EQ(modbus::validateResponse(reply, Mode::Rtu, 1).registerValues,
                  std::vector<std::uint16_t>{0x0220});
        EXPECT_GE(took, std::chrono::milliseconds(delayMs) + wireTime(8 + 3.5 + 7, 11, 9600));
        ::close(fd);
        EXPECT_EQ(sim.stop(), 0);
    }
}

TEST_F(SimExecutableTest, BadArgumentsExitWithAReason) {
    // --channels 5 is refused: with no start line and stdout closed at exit, readLine returns
    // empty, and the exit status is 2.
    SimProcess sim({"--channels", "5"}, ports());
    EXPECT_EQ(readLine(sim.stdoutFd()), "");
    EXPECT_EQ(sim.stop(), 2);
}

} // namespace
} // namespace qlx8::sim
