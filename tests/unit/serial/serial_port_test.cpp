#include "serial/t_serial_port.h"

#include "serial/low_latency.h"
#include "serial/manual_dispatcher.h"
#include "serial/serial_error.h"
#include "serial/unique_fd.h"
#include "tests/support/all_byte_values.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qlx8::serial {
namespace {

using namespace std::chrono_literals;
using test_support::allByteValues;
using test_support::FakeTickClock;
using test_support::PortLinks;
using test_support::PtyPair;

constexpr std::uint16_t kPort = 3;

struct Trigger {
    std::uint16_t msg;
    std::uint16_t triggerHandle;
    std::uint16_t data;
};

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::chrono::milliseconds processCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toMs = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return std::chrono::duration_cast<std::chrono::milliseconds>(toMs(usage.ru_utime) + toMs(usage.ru_stime));
}

template <typename Action>
int errorCodeOf(Action action) {
    try {
        action();
    } catch (const SerialError& error) {
        return error.code();
    }
    return 0;
}

// A port on COM3, linked to a fresh pseudo-terminal, whose notifications the
// test thread runs by pumping the dispatcher.
class SerialPortTest : public ::testing::Test {
protected:
    SerialPortTest() {
        links.link(kPort, pty.slavePath());
        port = makePort();
        port->setPortNumber(kPort);
    }

    std::unique_ptr<TSerialPort> makePort() {
        auto made = std::make_unique<TSerialPort>(dispatcher, clock, links.roots());
        made->OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
            triggers.push_back({msg, handle, data});
            if (onTrigger)
                onTrigger(msg, handle, data);
        };
        made->OnPortClose = [this] { events.push_back("close"); };
        made->OnDeviceLost = [this](const std::string& device) { events.push_back("lost " + device); };
        return made;
    }

    std::size_t count(std::uint16_t msg) const {
        return static_cast<std::size_t>(
            std::count_if(triggers.begin(), triggers.end(), [&](const Trigger& t) { return t.msg == msg; }));
    }

    // A data-available handler that reads `limit(count)` of the announced bytes into `received`.
    void readInHandler(std::function<std::size_t(std::uint16_t)> limit) {
        onTrigger = [this, limit](std::uint16_t msg, std::uint16_t, std::uint16_t data) {
            if (msg != kTriggerDataAvailable)
                return;
            for (std::size_t i = limit(data); i > 0; --i)
                received.push_back(static_cast<char>(port->ReadByte()));
        };
    }
    void readAllInHandler() {
        readInHandler([](std::uint16_t announced) { return announced; });
    }

    // A second opening of the terminal, made before the port's exclusive one: it sees the input
    // the port has not read yet.
    UniqueFd openObserver() const {
        return UniqueFd(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    }
    // Whether input reached the terminal, as `observer` sees it, within five seconds.
    static bool inputArrived(const UniqueFd& observer) {
        pollfd watched{observer.get(), POLLIN, 0};
        return ::poll(&watched, 1, 5000) == 1;
    }

    bool waitForPosted() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (dispatcher.queued() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return dispatcher.queued() > 0;
    }

    ManualDispatcher dispatcher;
    FakeTickClock clock;
    PortLinks links;
    PtyPair pty;
    std::vector<Trigger> triggers;
    std::vector<std::string> events;
    std::string received;
    std::function<void(std::uint16_t, std::uint16_t, std::uint16_t)> onTrigger;
    std::unique_ptr<TSerialPort> port;
};

// Low latency is asked for on every open; where the driver has no such mode (a pty, a
// descriptor that is no terminal) the request says so and the port works as before.
TEST_F(SerialPortTest, LowLatencyIsHarmlessWhereTheDriverHasNone) {
    const UniqueFd slave(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    const UniqueFd notATerminal(::open("/dev/null", O_RDWR | O_CLOEXEC));
    for (const int fd : {slave.get(), notATerminal.get(), -1})
        EXPECT_EQ(requestLowLatency(fd), LowLatencyFound::Unavailable) << fd;

    port->setOpen(true);
    readAllInHandler();
    pty.write("ok");
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() >= 2; }));
    EXPECT_EQ(received, "ok");
}

TEST_F(SerialPortTest, DefaultsAreTheComponentDefaults) {
    TSerialPort fresh(dispatcher, clock, links.roots());
    EXPECT_EQ(fresh.portNumber(), 0);
    EXPECT_EQ(fresh.baud(), 19200U);
    EXPECT_EQ(fresh.parity(), Parity::None);
    EXPECT_EQ(fresh.dataBits(), 8);
    EXPECT_EQ(fresh.stopBits(), 1);
    EXPECT_EQ(fresh.rxQueueSize(), 4096U);
    EXPECT_EQ(fresh.txQueueSize(), 4096U);
    EXPECT_TRUE(fresh.openOnDemand());
    EXPECT_TRUE(fresh.askForPort());
    EXPECT_FALSE(fresh.isOpen());
}

TEST_F(SerialPortTest, EveryByteValuePassesBothWaysUnchanged) {
    port->setOpen(true);
    EXPECT_EQ(port->deviceName(), pty.slavePath());
    const std::string bytes = allByteValues();

    port->SendText(bytes);
    EXPECT_EQ(pty.read(bytes.size()), bytes);

    readAllInHandler();
    pty.write(bytes);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() >= bytes.size(); }));
    EXPECT_EQ(received, bytes);
    for (const Trigger& t : triggers) {
        EXPECT_EQ(t.msg, kTriggerDataAvailable);
        EXPECT_EQ(t.triggerHandle, t.data);
    }
}

// A frame gap holds a send back until the line has been quiet that long since the last byte
// received, whether it was given before or after opening, and whether the I/O thread holds it
// (a long gap) or the sending thread sleeps what is left (a short one); what is sent meanwhile
// queues behind it in order. Delays of a busy machine only make the bytes later, never earlier.
TEST_F(SerialPortTest, SendKeepsTheFrameGapAfterTheLastByteReceived) {
    for (const std::chrono::microseconds gap : {std::chrono::microseconds(80ms), 1750us}) {
        for (const bool givenBeforeOpening : {true, false}) {
            SCOPED_TRACE(std::to_string(gap.count()) + " us, " +
                         (givenBeforeOpening ? "given before opening" : "given while open"));
            port->setFrameGap(givenBeforeOpening ? gap : 0us);
            port->setOpen(true);
            port->setFrameGap(gap);
            received.clear();
            readAllInHandler();
            const auto answerWritten = std::chrono::steady_clock::now();
            pty.write("answer");
            ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() >= 6; }));
            port->SendText("next ");
            port->SendText("request");
            EXPECT_EQ(pty.read(12), "next request");
            EXPECT_GE(std::chrono::steady_clock::now() - answerWritten, gap);
            port->setOpen(false);
        }
    }
    port->setFrameGap(-5us);
    EXPECT_EQ(port->frameGap(), 0us);
}

// The times the port's I/O thread has gone to sleep and been woken; nullopt while it runs no such thread.
std::optional<long> ioThreadWakeUps() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "qlx8 port io")
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:"))
                return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return std::nullopt;
}

// An RTU frame gap above 19200 baud is short: a request sent right after an answer sleeps what
// is left of it and goes out from the sending thread, without waking the I/O thread to write it.
TEST_F(SerialPortTest, AShortFrameGapIsWaitedWithoutWakingTheIoThread) {
    constexpr int kRequests = 20;
    port->setFrameGap(1750us);
    port->setOpen(true);
    readAllInHandler();
    const std::optional<long> before = ioThreadWakeUps();
    ASSERT_TRUE(before);
    for (int i = 0; i < kRequests; ++i) {
        received.clear();
        pty.write("answer");
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() >= 6; }));
        port->SendText("request");
        ASSERT_EQ(pty.read(7), "request");
    }
    EXPECT_LT(*ioThreadWakeUps() - *before, kRequests / 2);
}

TEST_F(SerialPortTest, UnreadBytesAreAnnouncedAgainWithTheNextInput) {
    port->setOpen(true);
    // Wait for all five bytes, then read two of them per notice.
    readInHandler([](std::uint16_t announced) { return announced >= 5 ? 2 : 0; });
    pty.write("ABCDE");
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, "AB");
    const std::size_t noticesSoFar = triggers.size();
    dispatcher.pumpFor(200ms);
    EXPECT_EQ(triggers.size(), noticesSoFar) << "announced again without new input";

    readInHandler([](std::uint16_t) { return 2; });
    pty.write("F");
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() == 4; }));
    EXPECT_EQ(received, "ABCD");
    EXPECT_EQ(triggers.back().data, 4) << "C, D, E and F";
}

// More input than the receive ring holds waits in the device until the
// handler makes room, and then arrives complete and in order.
TEST_F(SerialPortTest, InputBeyondTheReceiveRingWaitsForRoom) {
    constexpr std::size_t kRing = 8192;
    std::string sent;
    for (std::size_t i = 0; i < kRing + 3000; ++i)
        sent.push_back(static_cast<char>(i % 251));
    port->setOpen(true);
    readInHandler(
        [&](std::uint16_t announced) { return announced == kRing || !received.empty() ? announced : 0; });
    pty.write(sent);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() >= sent.size(); }));
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(
        std::any_of(triggers.begin(), triggers.end(), [](const Trigger& t) { return t.data == kRing; }));
}

// A full ring pauses reading the device; input thrown away while it is full must not leave the
// port deaf to everything that comes after.
TEST_F(SerialPortTest, DiscardingAFullRingReadsTheDeviceAgain) {
    constexpr std::size_t kRing = 8192;
    port->setOpen(true);
    readInHandler([](std::uint16_t) { return 0; });
    pty.write(std::string(kRing, 'n'));
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !triggers.empty() && triggers.back().data == kRing; }));
    pty.write("more");
    dispatcher.pumpFor(50ms); // the watch finds the ring still full and pauses
    port->DiscardInput();
    readAllInHandler();
    pty.write("z");
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.find('z') != std::string::npos; }));
    EXPECT_EQ(received, "z");
}

TEST_F(SerialPortTest, ReadByteOutsideANoticeConsumes) {
    port->setOpen(true);
    pty.write("xy");
    ASSERT_TRUE(
        dispatcher.pumpUntil([&] { return count(kTriggerDataAvailable) > 0 && triggers.back().data == 2; }));
    EXPECT_EQ(port->ReadByte(), 'x');
    EXPECT_EQ(port->ReadByte(), 'y');
    EXPECT_EQ(port->ReadByte(), 0);
}

// Input that reached the device while the user-interface thread was busy, and that the link
// then discards, is never announced.
TEST_F(SerialPortTest, DiscardedInputIsNeverAnnounced) {
    const UniqueFd observer = openObserver();
    ASSERT_TRUE(observer.valid());
    port->setOpen(true);
    readAllInHandler();
    pty.write("abc");
    ASSERT_TRUE(inputArrived(observer));
    port->DiscardInput();
    dispatcher.runPending();
    EXPECT_TRUE(triggers.empty());

    pty.write("d");
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, "d");
    EXPECT_EQ(triggers.back().data, 1);
}

// The event loop learns of the port's input and of other work in one look; a handler that runs
// first may purge that input (as the link does after a time-out), and the port then finds
// nothing to read. That is no lost device: the port stays open and announces what comes next.
TEST_F(SerialPortTest, InputPurgedBeforeItsWatchRunsIsNoLoss) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const UniqueFd otherWork(ends[0]);
    const UniqueFd wakeOtherWork(ends[1]);
    // Watched before the port, so it runs first in a look that finds both ready.
    const auto purgingHandler = dispatcher.watchInput(otherWork.get(), [&] {
        char byte = 0;
        static_cast<void>(::read(otherWork.get(), &byte, 1));
        port->DiscardInput();
    });
    const UniqueFd observer = openObserver();
    ASSERT_TRUE(observer.valid());
    port->setOpen(true);
    readAllInHandler();
    pty.write("late answer");
    ASSERT_TRUE(inputArrived(observer));
    ASSERT_EQ(::write(wakeOtherWork.get(), "x", 1), 1);
    dispatcher.runPending();

    pty.write("next");
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !received.empty() || !port->isOpen(); }));
    EXPECT_EQ(received, "next");
    EXPECT_TRUE(events.empty());
}

// The bytes the terminal holds that nobody has read yet, seen through any opening of it.
std::size_t bytesWaiting(int fd) {
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? static_cast<std::size_t>(waiting) : 0;
}

bool waitForBytesWaiting(int fd, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (bytesWaiting(fd) != count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return bytesWaiting(fd) == count;
}

// Input that a handler's nested pump takes into the ring is announced by a posted notice. When a
// task that runs before that notice reads or discards it, the notice finds the ring empty and
// announces nothing, and the timers, which the dispatcher thread kept running, still expire.
TEST_F(SerialPortTest, APostedNoticeThatFindsTheRingEmptiedAnnouncesNothing) {
    const struct {
        const char* name;
        std::function<void()> emptyTheRing;
        const char* received;
    } cases[] = {
        {"read",
         [&] {
             while (const std::uint8_t byte = port->ReadByte())
                 received.push_back(static_cast<char>(byte));
         },
         "abcd"},
        {"discarded", [&] { port->DiscardInput(); }, "ab"},
    };
    const UniqueFd observer = openObserver();
    ASSERT_TRUE(observer.valid());
    port->setOpen(true);
    const std::uint16_t handle = port->CreateTimeoutTimer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        triggers.clear();
        received.clear();
        // An expiry shows that the dispatcher thread has looked at the ring for unannounced input.
        port->ArmTimeoutTimer(handle, 1, true);
        clock.advance(kTickLength);
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return count(kTriggerTimerExpired) == 1; }));
        port->ArmTimeoutTimer(handle, 1, true);

        bool nested = false;
        onTrigger = [&](std::uint16_t msg, std::uint16_t, std::uint16_t data) {
            if (msg != kTriggerDataAvailable)
                return;
            for (std::uint16_t i = 0; i < data; ++i)
                received.push_back(static_cast<char>(port->ReadByte()));
            if (nested)
                return;
            nested = true;
            pty.write("cd");
            ASSERT_TRUE(waitForBytesWaiting(observer.get(), 2));
            ASSERT_TRUE(dispatcher.pumpUntil([&] { return bytesWaiting(observer.get()) == 0; }));
            dispatcher.post(c.emptyTheRing);
        };
        pty.write("ab");
        ASSERT_TRUE(waitForBytesWaiting(observer.get(), 2));
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return nested && dispatcher.queued() == 0; }));
        EXPECT_EQ(count(kTriggerDataAvailable), 1U);
        EXPECT_EQ(received, c.received);

        pty.write("e");
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return count(kTriggerDataAvailable) == 2; }));
        EXPECT_EQ(triggers.back().data, 1) << "only the new byte is announced";
        EXPECT_EQ(received, std::string(c.received) + "e");
        clock.advance(kTickLength);
        EXPECT_TRUE(dispatcher.pumpUntil([&] { return count(kTriggerTimerExpired) == 2; }));
        onTrigger = nullptr;
    }
}

TEST_F(SerialPortTest, TimerFiresOnceAfterEighteenTicks) {
    port->setOpen(true);
    const std::uint16_t handle = port->CreateTimeoutTimer();
    port->ArmTimeoutTimer(handle, 18, true);
    clock.advance(989ms);
    dispatcher.pumpFor(150ms);
    EXPECT_EQ(count(kTriggerTimerExpired), 0U);

    clock.advance(1ms);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return count(kTriggerTimerExpired) == 1; }));
    EXPECT_EQ(triggers.back().triggerHandle, handle);
    EXPECT_EQ(triggers.back().data, 0);
    clock.advance(10s);
    dispatcher.pumpFor(150ms);
    EXPECT_EQ(count(kTriggerTimerExpired), 1U) << "fired again without re-arming";

    port->ArmTimeoutTimer(handle, 0, true);
    clock.advance(990ms);
    EXPECT_TRUE(dispatcher.pumpUntil([&] { return count(kTriggerTimerExpired) == 2; }));
}

// An expiry waits for the user-interface thread; if its timer was re-armed
// (by a data-available handler, say) or stopped meanwhile, it is dropped.
TEST_F(SerialPortTest, AnExpiryOvertakenBeforeItsHandlerRunsIsDropped) {
    const struct {
        const char* name;
        std::function<void(std::uint16_t handle)> meanwhile;
        std::size_t expiries;
    } cases[] = {
        {"rearmed", [&](std::uint16_t handle) { port->ArmTimeoutTimer(handle, 1, true); }, 0},
        {"stopped", [&](std::uint16_t handle) { port->ArmTimeoutTimer(handle, 0, false); }, 0},
        {"untouched", [](std::uint16_t) {}, 1},
    };
    port->setOpen(true);
    const std::uint16_t handle = port->CreateTimeoutTimer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        triggers.clear();
        port->ArmTimeoutTimer(handle, 1, true);
        clock.advance(kTickLength);
        ASSERT_TRUE(waitForPosted());
        c.meanwhile(handle);
        dispatcher.runPending();
        EXPECT_EQ(count(kTriggerTimerExpired), c.expiries);
        port->ArmTimeoutTimer(handle, 0, false);
        dispatcher.pumpFor(100ms);
    }
}

TEST_F(SerialPortTest, DisarmingWithNewTicksKeepsTheReloadLength) {
    port->setOpen(true);
    const std::uint16_t handle = port->CreateTimeoutTimer();
    port->ArmTimeoutTimer(handle, 18, true);
    port->ArmTimeoutTimer(handle, 5, false);
    port->ArmTimeoutTimer(handle, 0, true);
    clock.advance(5 * kTickLength);
    dispatcher.pumpFor(150ms);
    EXPECT_EQ(count(kTriggerTimerExpired), 0U);
    clock.advance(13 * kTickLength);
    EXPECT_TRUE(dispatcher.pumpUntil([&] { return count(kTriggerTimerExpired) == 1; }));
}

TEST_F(SerialPortTest, TimerHandlesSurviveCloseAndReopen) {
    port->setOpen(true);
    const std::uint16_t handle = port->CreateTimeoutTimer();
    port->setOpen(false);
    port->setOpen(true);
    port->ArmTimeoutTimer(handle, 18, true);
    clock.advance(18 * kTickLength);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return count(kTriggerTimerExpired) == 1; }));
    EXPECT_EQ(triggers.back().triggerHandle, handle);
    EXPECT_EQ(port->CreateTimeoutTimer(), handle + 8);
}

TEST_F(SerialPortTest, UnknownTimerHandleIsRefused) {
    port->setOpen(true);
    const std::uint16_t handle = port->CreateTimeoutTimer();
    EXPECT_EQ(errorCodeOf([&] { port->ArmTimeoutTimer(handle + 8, 18, true); }), EBadTimerHandle::kCode);
    EXPECT_EQ(errorCodeOf([&] { port->ArmTimeoutTimer(0, 18, false); }), EBadTimerHandle::kCode);
}

// Closing from inside either kind of notice returns, with OnPortClose raised before it does.
TEST_F(SerialPortTest, ClosingInsideANoticeDoesNotDeadlock) {
    for (const std::uint16_t kind : {kTriggerDataAvailable, kTriggerTimerExpired}) {
        SCOPED_TRACE(kind);
        events.clear();
        port->setOpen(true);
        onTrigger = [&](std::uint16_t msg, std::uint16_t, std::uint16_t) {
            if (msg != kind)
                return;
            events.push_back("notice");
            port->setOpen(false);
            events.push_back("closed");
        };
        if (kind == kTriggerDataAvailable) {
            pty.write("x");
        } else {
            port->ArmTimeoutTimer(port->CreateTimeoutTimer(), 1, true);
            clock.advance(kTickLength);
        }
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return !port->isOpen(); }));
        EXPECT_EQ(events, (std::vector<std::string>{"notice", "close", "closed"}));
        onTrigger = nullptr;
        dispatcher.pumpFor(100ms);
        EXPECT_EQ(events.size(), 3U);
    }
}

TEST_F(SerialPortTest, ClosingTwiceRaisesOnPortCloseOnce) {
    port->setOpen(true);
    port->setOpen(true);
    port->setOpen(false);
    port->setOpen(false);
    EXPECT_EQ(events, std::vector<std::string>{"close"});
}

struct OpenFailure {
    const char* name;
    std::uint16_t portNumber;
    std::function<void(const PortLinks&)> prepare;
    int code;
    std::string detailPart;
};

class SerialPortOpenFailureTest : public SerialPortTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(SerialPortOpenFailureTest, LeavesThePortClosedWithoutThreads) {
    const OpenFailure& c = GetParam();
    c.prepare(links);
    const std::size_t threadsBefore = threadCount();
    port->setPortNumber(c.portNumber);
    try {
        port->setOpen(true);
        FAIL() << "opened";
    } catch (const SerialError& error) {
        EXPECT_EQ(error.code(), c.code);
        EXPECT_NE(error.detail().find(c.detailPart), std::string::npos) << error.detail();
    }
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->state(), PortState::Closed);
    EXPECT_EQ(threadCount(), threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialPortOpenFailureTest,
    ::testing::Values(
        OpenFailure{"danglingLink", 7, [](const PortLinks& l) { l.link(7, l.dir() / "unplugged"); },
                    EPortNotFound::kCode, "no such device"},
        OpenFailure{"tableDeviceMissing", 5, [](const PortLinks&) {}, EPortNotFound::kCode, "ttyUSB0"},
        OpenFailure{"numberWithoutDevice", 40, [](const PortLinks&) {}, EPortNotFound::kCode, "COM40"},
        OpenFailure{"notATerminal", 8,
                    [](const PortLinks& l) {
                        std::ofstream(l.dir() / "plain-file") << "text";
                        l.link(8, l.dir() / "plain-file");
                    },
                    -ENOTTY, "not a serial device"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(SerialPortTest, PortHeldByAnotherOpenerIsInUse) {
    port->setOpen(true);
    auto second = makePort();
    second->setPortNumber(kPort);
    try {
        second->setOpen(true);
        FAIL() << "opened twice";
    } catch (const SerialError& error) {
        EXPECT_EQ(error.code(), EPortInUse::kCode);
        EXPECT_NE(error.detail().find(pty.slavePath()), std::string::npos) << error.detail();
    }
    EXPECT_FALSE(second->isOpen());

    port->SendText("still mine");
    EXPECT_EQ(pty.read(10), "still mine");
    port->setOpen(false);
    EXPECT_NO_THROW(second->setOpen(true));
}

// A pty has no RS-485 mode: opening with direction control asked for fails saying which driver
// refuses it and why, leaves the device as it was, and opens without it.
TEST_F(SerialPortTest, ADriverThatRefusesRs485DirectionControlFailsTheOpeningSayingSo) {
    termios before{};
    ASSERT_EQ(tcgetattr(pty.master(), &before), 0);
    port->setBaud(9600);
    port->setRs485({true, 1ms, 2ms});
    try {
        port->setOpen(true);
        FAIL() << "opened";
    } catch (const ESystemError& error) {
        EXPECT_EQ(error.code(), -ENOTTY);
        EXPECT_EQ(error.detail(), "the driver of " + pty.slavePath() +
                                      " refuses RS-485 direction control (Inappropriate ioctl for device)");
    }
    EXPECT_FALSE(port->isOpen());
    termios after{};
    ASSERT_EQ(tcgetattr(pty.master(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));

    port->setRs485({});
    ASSERT_NO_THROW(port->setOpen(true));
    port->SendText("ok");
    EXPECT_EQ(pty.read(2), "ok");
}

// What came in while the port was closed is an earlier connection's and is
// discarded when it opens; the terminal is held open meanwhile, as the
// simulator holds its own end.
TEST_F(SerialPortTest, InputLeftFromBeforeTheOpeningIsDiscarded) {
    const UniqueFd keeper(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(keeper.valid());
    port->setOpen(true);
    port->setOpen(false);
    pty.write("late answer");
    readAllInHandler();
    port->setOpen(true);
    pty.write("fresh");
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() >= 5; }));
    dispatcher.pumpFor(100ms);
    EXPECT_EQ(received, "fresh");
}

// The link discards input after a time-out, maybe just as the device goes.
TEST_F(SerialPortTest, DiscardingInputOfAVanishedDeviceReportsTheLossInsteadOfThrowing) {
    port->setOpen(true);
    pty.closeMaster();
    EXPECT_NO_THROW(port->DiscardInput());
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !port->isOpen(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"lost " + pty.slavePath(), "close"}));
}

TEST_F(SerialPortTest, VanishedDeviceIsReportedAndClosedWithoutSpinning) {
    port->setOpen(true);
    const auto cpuBefore = processCpuTime();
    pty.closeMaster();
    std::this_thread::sleep_for(1s); // a thread looping on the dead device would burn this second
    EXPECT_LT(processCpuTime() - cpuBefore, 300ms);

    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !port->isOpen(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"lost " + pty.slavePath(), "close"}));
}

struct LineCase {
    const char* name;
    std::uint32_t baud;
    Parity parity;
    std::uint16_t dataBits;
    std::uint16_t stopBits;
};

class SerialPortLineTest : public SerialPortTest, public ::testing::WithParamInterface<LineCase> {};

// A pty keeps 8 bits without parity whatever is asked, and the terminal keeps
// its settings from one opening to the next: opening must work every time,
// also when a second component (a second run of the program) opens it.
TEST_P(SerialPortLineTest, PtyOpensWithAnySettingAgainAndAgainAndPassesBytes) {
    const LineCase& c = GetParam();
    readAllInHandler();
    const auto openAndTalk = [&](TSerialPort& component, const std::string& trace) {
        SCOPED_TRACE(trace);
        component.setBaud(c.baud);
        component.setParity(c.parity);
        component.setDataBits(c.dataBits);
        component.setStopBits(c.stopBits);
        ASSERT_NO_THROW(component.setOpen(true));
        component.SendText(":010300000001FB\r\n");
        EXPECT_EQ(pty.read(17), ":010300000001FB\r\n");
        received.clear();
        pty.write(":0103020064\r\n");
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return received.size() >= 13; }));
        EXPECT_EQ(received, ":0103020064\r\n");
        component.setOpen(false);
    };
    for (int cycle = 1; cycle <= 3; ++cycle)
        openAndTalk(*port, "cycle " + std::to_string(cycle));
    port.reset();
    port = makePort();
    port->setPortNumber(kPort);
    openAndTalk(*port, "second component");
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialPortLineTest,
                         ::testing::Values(LineCase{"sevenEvenOne", 9600, Parity::Even, 7, 1},
                                           LineCase{"eightEvenOne", 9600, Parity::Even, 8, 1},
                                           LineCase{"sevenOddTwo9600", 9600, Parity::Odd, 7, 2},
                                           LineCase{"sevenOddTwo", 19200, Parity::Odd, 7, 2},
                                           LineCase{"eightNoneOne", 115200, Parity::None, 8, 1},
                                           LineCase{"eightNoneTwo", 2400, Parity::None, 8, 2}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(SerialPortTest, OpenLineIsRawAndFollowsSettingChanges) {
    port->setOpen(true);
    termios line{};
    ASSERT_EQ(tcgetattr(pty.master(), &line), 0);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL), 0U);
    EXPECT_EQ(line.c_oflag & OPOST, 0U);
    EXPECT_EQ(cfgetospeed(&line), B19200);

    port->setBaud(9600);
    ASSERT_EQ(tcgetattr(pty.master(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), B9600);
    EXPECT_EQ(port->baud(), 9600U);
}

// Another program finds the device as it left it: closing, however it comes about, puts
// back the line settings the port had before it was opened.
TEST_F(SerialPortTest, ClosingRestoresTheLineSettingsFound) {
    const PtyPair other;
    links.link(kPort + 1, other.slavePath());
    const std::vector<std::pair<const char*, std::function<void()>>> closings{
        {"setOpen(false)", [&] { port->setOpen(false); }},
        {"another port number", [&] { port->setPortNumber(kPort + 1); }},
        {"component destroyed", [&] { port.reset(); }},
    };
    for (const auto& [name, close] : closings) {
        port = makePort();
        port->setPortNumber(kPort);
        termios before{};
        ASSERT_EQ(tcgetattr(pty.master(), &before), 0);
        before.c_lflag |= ICANON | ECHO | ISIG;
        before.c_iflag |= ICRNL | IXON;
        before.c_oflag |= OPOST;
        before.c_cc[VMIN] = 1;
        ASSERT_EQ(cfsetspeed(&before, B4800), 0);
        ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &before), 0);

        port->setOpen(true);
        termios line{};
        ASSERT_EQ(tcgetattr(pty.master(), &line), 0);
        ASSERT_EQ(line.c_lflag & ICANON, 0U) << name;

        close();
        termios after{};
        ASSERT_EQ(tcgetattr(pty.master(), &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << name;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << name;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << name;
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]) << name;
        EXPECT_EQ(cfgetospeed(&after), B4800) << name;
    }
}

TEST_F(SerialPortTest, SettingsTermiosCannotExpressAreRefused) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"baud 12345", [&] { port->setBaud(12345); }},
        {"baud 0", [&] { port->setBaud(0); }},
        {"9 data bits", [&] { port->setDataBits(9); }},
        {"4 data bits", [&] { port->setDataBits(4); }},
        {"3 stop bits", [&] { port->setStopBits(3); }},
        {"empty transmit queue", [&] { port->setTxQueueSize(0); }},
    };
    for (const auto& [name, set] : cases)
        EXPECT_EQ(errorCodeOf(set), -EINVAL) << name;
    EXPECT_EQ(port->baud(), 19200U);
    EXPECT_EQ(port->dataBits(), 8);
    EXPECT_EQ(port->stopBits(), 1);
    EXPECT_EQ(port->txQueueSize(), 4096U);
}

TEST_F(SerialPortTest, OperationsOnAClosedPortFailWithoutOpenOnDemand) {
    port->setOpenOnDemand(false);
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"SendText", [&] { port->SendText("x"); }},
        {"ReadByte", [&] { port->ReadByte(); }},
        {"DiscardInput", [&] { port->DiscardInput(); }},
        {"CreateTimeoutTimer", [&] { port->CreateTimeoutTimer(); }},
        {"ArmTimeoutTimer", [&] { port->ArmTimeoutTimer(8, 18, true); }},
    };
    for (const auto& [name, operation] : operations) {
        EXPECT_EQ(errorCodeOf(operation), EPortNotOpen::kCode) << name;
        EXPECT_FALSE(port->isOpen()) << name;
    }
}

TEST_F(SerialPortTest, OpenOnDemandOpensForSendText) {
    port->SendText("implicit");
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(pty.read(8), "implicit");
}

TEST_F(SerialPortTest, TextThatDoesNotFitIsNotQueuedAtAll) {
    port->setTxQueueSize(16);
    port->setOpen(true);
    EXPECT_EQ(errorCodeOf([&] { port->SendText(std::string(17, 'x')); }), -ENOBUFS);
    port->SendText("");
    port->SendText("fits");
    EXPECT_EQ(pty.read(4), "fits");
}

struct ChooserCase {
    const char* name;
    bool askForPort;
    bool hasChooser;
    std::optional<std::uint16_t> choice;
    bool opens;
    int chooserCalls;
};

class SerialPortChooserTest : public SerialPortTest, public ::testing::WithParamInterface<ChooserCase> {};

TEST_P(SerialPortChooserTest, PortNumberZeroAsksTheChooser) {
    const ChooserCase& c = GetParam();
    auto unnumbered = makePort();
    unnumbered->setAskForPort(c.askForPort);
    int calls = 0;
    if (c.hasChooser)
        unnumbered->choosePort = [&] {
            ++calls;
            return c.choice;
        };
    if (c.opens) {
        unnumbered->setOpen(true);
        EXPECT_EQ(unnumbered->portNumber(), *c.choice);
        EXPECT_TRUE(unnumbered->isOpen());
    } else {
        EXPECT_EQ(errorCodeOf([&] { unnumbered->setOpen(true); }), ENoPortChosen::kCode);
        EXPECT_EQ(unnumbered->portNumber(), 0);
        EXPECT_FALSE(unnumbered->isOpen());
    }
    EXPECT_EQ(calls, c.chooserCalls);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialPortChooserTest,
                         ::testing::Values(ChooserCase{"chosen", true, true, kPort, true, 1},
                                           ChooserCase{"cancelled", true, true, std::nullopt, false, 1},
                                           ChooserCase{"noChooser", true, false, std::nullopt, false, 0},
                                           ChooserCase{"notAsked", false, true, kPort, false, 0}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(SerialPortTest, NewPortNumberReopensOnTheNewDeviceKeepingTimers) {
    PtyPair other;
    links.link(4, other.slavePath());
    port->setOpen(true);
    const std::uint16_t handle = port->CreateTimeoutTimer();
    port->setPortNumber(4);
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->deviceName(), other.slavePath());
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    port->SendText("moved");
    EXPECT_EQ(other.read(5), "moved");
    EXPECT_NO_THROW(port->ArmTimeoutTimer(handle, 18, true));
}

TEST_F(SerialPortTest, NoticesPostedBeforeDestructionDoNothing) {
    port->setOpen(true);
    port->ArmTimeoutTimer(port->CreateTimeoutTimer(), 1, true);
    clock.advance(1s);
    ASSERT_TRUE(waitForPosted());
    const std::size_t threadsOpen = threadCount();
    port.reset();
    EXPECT_EQ(threadCount(), threadsOpen - 2);
    dispatcher.runPending();
    EXPECT_TRUE(triggers.empty());
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace qlx8::serial
