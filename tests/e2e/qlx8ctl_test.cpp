/*
 * End-to-end tests that run the qlx8ctl command-line tool as a child process against the qlx8-sim
 * controller simulator, then judge each run by its exit status and printed text. Many results are
 * cross-checked by reading raw registers back through the simulator's control channel. The Qlx8ctl
 * fixture supplies startSim, run, control, simRegister and the per-test files. Its connection_
 * options are appended to every run, so a test that replaces them changes every later run.
 * Qlx8ctlModes repeats its tests under ASCII and RTU framing. FaultEveryTenthRequest arms faults
 * from a background thread while commands run, and must be finished before its results are
 * asserted.
 */
#include "qlx8_version.h"
#include "tests/e2e/qlx8ctl_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace qlx8 {
namespace {

// Drops or corrupts (in turn) the answer to every tenth request the simulator sees until finished;
// then checks that about one request in ten met a fault.
class FaultEveryTenthRequest {
public:
    using Control = std::function<std::string(const std::string&)>;
    // thread_ is declared after control_, stop_ and armed_, so all three are built before arm()
    // starts running on the new thread.
    explicit FaultEveryTenthRequest(Control control)
        : control_(std::move(control)), thread_([this] { arm(); }) {}
    // Joins the arming thread if finish() was never reached, since destroying a joinable
    // std::thread terminates the program.
    ~FaultEveryTenthRequest() { stopArming(); }

    // Stops arming first so no fault is armed after the clear. The fault check then allows up to
    // twice the intended rate of clean requests: 300 requests pass with at least 15 armed faults.
    void finish() {
        stopArming();
        control_("fault clear");
        // This stats text is fetched only to explain a failed check.
        const std::string stats = control_("stats");
        EXPECT_GE(armed_ * 20, requests())
            << "about one request in ten met a fault: " << armed_ << " faults, " << stats;
    }

private:
    int requests() {
        const std::string stats = control_("stats");
        // The offset 9 is the length of "requests=". std::stoi reads the digits after it and stops
        // at the next non-digit, so "ok requests=42 ..." gives 42.
        return std::stoi(stats.substr(stats.find("requests=") + 9));
    }
    // Polls every millisecond. Counting restarts from the request count seen when a fault is
    // armed, not from armedAt + 10, so a burst never arms several faults at once. For example, if
    // the count jumps from 0 to 13, one fault is armed and the next comes at 23.
    void arm() {
        int armedAt = requests();
        bool drop = true;
        // stop_ and armed_ are atomic because the test thread sets stop_ and reads armed_ while
        // this loop runs.
        while (!stop_) {
            const int seen = requests();
            if (seen >= armedAt + 10) {
                control_(drop ? "fault drop 1" : "fault corrupt 1");
                drop = !drop;
                armedAt = seen;
                ++armed_;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    void stopArming() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    Control control_;
    std::atomic<bool> stop_{false};
    std::atomic<int> armed_{0};
    std::thread thread_;
};

// name becomes the suffix of each instantiated test name. simArgs start the simulator, and options
// are added to every qlx8ctl run.
struct ModeCase {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> options;
};

const ModeCase kModes[] = {
    {"Ascii", {"--mode", "ascii"}, {"--mode", "ascii"}},
    {"Rtu", {"--mode", "rtu", "--address", "7", "--baud", "19200"}, {"--mode", "rtu", "--address", "7"}},
};

class Qlx8ctlModes : public Qlx8ctl, public ::testing::WithParamInterface<ModeCase> {
protected:
    // Each parameterised test starts with the simulator already running in the case's framing.
    // Tests that need other simulator options reset sim_ and start it again.
    Qlx8ctlModes() {
        startSim(GetParam().simArgs);
        connection_.insert(connection_.end(), GetParam().options.begin(), GetParam().options.end());
    }
};

TEST_F(Qlx8ctl, ProbeFindsSettingsThatAreNotTheDefaults) {
    startSim({"--mode", "rtu", "--address", "7", "--baud", "19200"});
    // The controller's own settings word: station 7, 8 data bits, 19200, no parity, RTU, one stop bit.
    ASSERT_EQ(control("set 0x4820 " + std::to_string(7 * 256 + 3 * 16 + 2 + 1)), "ok");
    // Over a range, every station of it that answers at the first line setting one answers at.
    const Outcome survey = run({"probe", "--address", "1-10"});
    ASSERT_EQ(survey.status(), 0) << survey.output;
    // Expected lines: a "Found on COM5 (...)" line, the table header, and one row for station 7.
    // No other station in 1-10 answers.
    const std::vector<std::string> surveyed = lines(survey.output);
    ASSERT_EQ(surveyed.size(), 3u) << survey.output;
    // rfind(prefix, 0) == 0 is a starts-with test, used throughout the file.
    EXPECT_EQ(surveyed[0].rfind("Found on COM5 (", 0), 0u) << survey.output;
    EXPECT_NE(surveyed[0].find(") at RTU "), std::string::npos) << survey.output;
    EXPECT_EQ(surveyed[1], "STATION  FIRMWARE  CHANNELS  PRESENT VALUES");
    EXPECT_EQ(surveyed[2].rfind("7        2.20      8         ", 0), 0u) << survey.output;
    // At one station, the settings the controller reports.
    const Outcome probe = run({"probe", "--address", "7"});
    ASSERT_EQ(probe.status(), 0) << probe.output;
    EXPECT_NE(probe.output.find("settings: RTU 19200 8N1 address 7"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("firmware: 2.20"), std::string::npos) << probe.output;
    EXPECT_EQ(probe.output.find("probing"), std::string::npos)
        << "progress only on a terminal: " << probe.output;

    // Passing the reported settings explicitly must reach the controller, which shows the probe's
    // report is usable as given.
    const Outcome found =
        run({"get", "sv.1", "--mode", "rtu", "--address", "7", "--baud", "19200", "--parity", "none"});
    EXPECT_EQ(found.status(), 0) << found.output;
}

TEST_P(Qlx8ctlModes, EveryKindOfParameterRoundTrips) {
    // typed is what is passed to set, shown is what get prints back, and word is the raw register
    // value expected at readAddress. Decimal values are scaled: sv.1 -12.5 is stored as -125 =
    // 0xFF83, and p-coeff 1.5 as 150.
    struct Case {
        const char* name;
        const char* typed;
        const char* shown;
        std::uint16_t readAddress;
        std::uint16_t word;
    };
    const Case cases[] = {
        {"sv.1", "-12.5", "-12.5", 0x4708, 0xFF83},
        {"p-coeff.2", "1.5", "1.50", 0x4751, 150},
        {"ti.3", "240", "240", 0x4732, 240},
        {"input-type.4", "pt100", "Pt100", 0x47A3, 12},
        {"alarm1-mode.1", "CT Upper/Lower Limit", "CT Upper/Lower Limit", 0x47C0, 13},
        {"alarm1-delay.2", "5", "5", 0x4891, 5},
        {"out1-mode.2", "cool", "COOL", 0x47A9, 1},
        {"out-hi-limit.3", "95.5", "95.5", 0x4882, 955},
        {"start-pattern.1", "3", "3", 0x4620, 3},
        {"unit", "F", "F", 0x10F0, 0},
    };
    // All assignments go into one set command and all names into one get command. This checks
    // several parameters per invocation and lets values[i] be matched to cases[i] by order.
    std::vector<std::string> set{"set"};
    std::vector<std::string> get{"get", "--json"};
    for (const Case& c : cases) {
        set.insert(set.end(), {c.name, c.typed});
        get.push_back(c.name);
    }
    const Outcome written = run(set);
    ASSERT_EQ(written.status(), 0) << written.output;
    EXPECT_EQ(lines(written.output).size(), std::size(cases)) << "one line old -> new per assignment";

    const Outcome read = run(get);
    ASSERT_EQ(read.status(), 0) << read.output;
    const nlohmann::json values = nlohmann::json::parse(read.output);
    ASSERT_EQ(values.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(values[i]["value"], c.shown) << c.name;
        // The raw register is read through the simulator, not through qlx8ctl, so a matching
        // encode/decode error in the tool cannot hide here.
        EXPECT_EQ(simRegister(c.readAddress), c.word) << c.name;
    }
}

// The controller is changed behind the tool's back through the control channel, so diff must
// report exactly those three differences.
TEST_P(Qlx8ctlModes, BackupDiffRestoreAndTheJournalUndoesIt) {
    ASSERT_EQ(run({"backup", file("b.json")}).status(), 0);
    ASSERT_EQ(control("set 0x4709 777"), "ok"); // sv.2 = 77.7
    ASSERT_EQ(control("set 0x47A2 3"), "ok");   // input-type.3 = E Type
    ASSERT_EQ(control("set 0x2009 -40"), "ok"); // program pattern 1 step 1 set value = -4.0
    const std::vector<std::string> changes{
        "sv.2: 110.0 (file) / 77.7 (controller)",
        "input-type.3: K Type (file) / E Type (controller)",
        "program pattern 1 step 1 set-value: 0.0 (file) / -4.0 (controller)",
    };

    const Outcome differs = run({"diff", file("b.json")});
    // diff exits 1 when the controller differs from the file and 0 when they match.
    EXPECT_EQ(differs.status(), 1) << differs.output;
    EXPECT_EQ(lines(differs.output), changes);

    // Restore puts the backup's values back and records the values it replaced in j.json.
    const Outcome restore = run({"restore", file("b.json"), "--journal", file("j.json")});
    ASSERT_EQ(restore.status(), 0) << restore.output;
    const Outcome same = run({"diff", file("b.json")});
    EXPECT_EQ(same.status(), 0) << same.output;

    // Restoring the journal returns the controller to its changed state. A new journal name is
    // needed because a journal never replaces an existing file.
    ASSERT_EQ(run({"restore", file("j.json"), "--journal", file("j2.json")}).status(), 0);
    const Outcome back = run({"diff", file("b.json")});
    EXPECT_EQ(back.status(), 1);
    EXPECT_EQ(lines(back.output), changes);
}

TEST_P(Qlx8ctlModes, BackupAndRestoreEndCorrectWithOneFrameInTenLost) {
    // Each answer holds the line for its time on the wire, so faults can be armed request by request.
    sim_.reset();
    std::vector<std::string> paced = GetParam().simArgs;
    paced.insert(paced.end(), {"--pace", "--baud", "38400"});
    startSim(paced);
    ASSERT_EQ(run({"backup", file("b.json")}).status(), 0);
    // Three changes made after the clean backup. 0x2085 follows the program layout traced at
    // programFile, as pattern 0 step 5's execute time.
    ASSERT_EQ(control("set 0x470A 555"), "ok");
    ASSERT_EQ(control("set 0x4880 800"), "ok");
    ASSERT_EQ(control("set 0x2085 42"), "ok");

    // Faults are armed from here on, and both commands get a short time-out and several retries to
    // recover.
    FaultEveryTenthRequest faults([this](const std::string& command) { return control(command); });
    const Outcome backup = run({"backup", file("faulty.json"), "--timeout", "0.3", "--retries", "5"});
    const Outcome restore =
        run({"restore", file("b.json"), "--journal", file("j.json"), "--timeout", "0.3", "--retries", "5"});
    // finish() runs before the ASSERTs. This clears any pending fault and checks the fault rate
    // even when a command failed, and the diffs below then run on a fault-free line.
    faults.finish();
    ASSERT_EQ(backup.status(), 0) << backup.output;
    ASSERT_EQ(restore.status(), 0) << restore.output;

    const Outcome same = run({"diff", file("b.json")});
    EXPECT_EQ(same.status(), 0) << "the controller now holds the backup: " << same.output;
    // faulty.json holds the controller's state from before the restore, so it differs from the
    // restored controller in the three changed values.
    const Outcome changed = run({"diff", file("faulty.json")});
    EXPECT_EQ(lines(changed.output).size(), 3u)
        << "the backup taken under faults holds the three changes: " << changed.output;
}

// A program file as the editor saves it: 20 lines ended by CR LF, two spaces after every number of
// lines 2-20. Pattern p step s holds set value (p * 8 + s) * 7 - 100 and execute time 100 * p + s + 1.
std::string programFile(int startPattern, const std::string& links = "1  2  8  4  5  6  7  9  ") {
    std::string text = std::to_string(startPattern) + "\r\n";
    text += "7  3  0  7  1  2  5  6  \r\n";
    text += "0  1  99  2  3  4  5  6  \r\n";
    text += links + "\r\n";
    // false first: the eight set-value lines come before the eight execute-time lines.
    for (const bool times : {false, true})
        for (int p = 0; p < 8; ++p) {
            for (int s = 0; s < 8; ++s)
                text += std::to_string(times ? 100 * p + s + 1 : (p * 8 + s) * 7 - 100) + "  ";
            text += "\r\n";
        }
    return text;
}

TEST_P(Qlx8ctlModes, ProgramWriteThenReadGivesTheSameFile) {
    // Binary mode keeps the CR LF endings as written, so the byte-for-byte comparison below is
    // meaningful.
    std::ofstream(file("p.txt"), std::ios::binary) << programFile(3);
    const std::uint16_t startPattern = simRegister(0x4620);
    const Outcome written = run({"program", "write", file("p.txt")});
    ASSERT_EQ(written.status(), 0) << written.output;
    EXPECT_EQ(simRegister(0x4620), startPattern) << "line 1 is written only with --channel";
    // Set values start at 0x2000 and execute times at 0x2080, each indexed by p * 8 + s. 0x20BF =
    // 0x2080 + 63 is pattern 7 step 7.
    EXPECT_EQ(simRegister(0x2000), 0xFF9C) << "set value -10.0 of pattern 0 step 0";
    EXPECT_EQ(simRegister(0x20BF), 708) << "execute time of pattern 7 step 7";

    ASSERT_EQ(run({"program", "write", file("p.txt"), "--channel", "1"}).status(), 0);
    EXPECT_EQ(simRegister(0x4620), 3);
    const Outcome read = run({"program", "read", file("back.txt")});
    ASSERT_EQ(read.status(), 0) << read.output;
    EXPECT_EQ(readFile(file("back.txt")), programFile(3));
}

TEST_P(Qlx8ctlModes, ProgramWriteEndsCorrectWithOneFrameInTenLost) {
    sim_.reset();
    std::vector<std::string> paced = GetParam().simArgs;
    paced.insert(paced.end(), {"--pace", "--baud", "38400"});
    startSim(paced);
    std::ofstream(file("p.txt"), std::ios::binary) << programFile(0);
    FaultEveryTenthRequest faults([this](const std::string& command) { return control(command); });
    const Outcome written = run({"program", "write", file("p.txt"), "--timeout", "0.3", "--retries", "5"});
    faults.finish();
    ASSERT_EQ(written.status(), 0) << written.output;
    EXPECT_NE(written.output.find("152 words written and read back"), std::string::npos) << written.output;

    ASSERT_EQ(control("set 0x4620 0"), "ok");
    ASSERT_EQ(run({"program", "read", file("back.txt")}).status(), 0);
    EXPECT_EQ(readFile(file("back.txt")), programFile(0));
}

// Names the instances after ModeCase::name, for example .../Ascii and .../Rtu.
INSTANTIATE_TEST_SUITE_P(Modes, Qlx8ctlModes, ::testing::ValuesIn(kModes),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(Qlx8ctl, PortsListsTheSimulatorAndWhoHoldsABusyPort) {
    startSim({});
    // The network ports and RS-485 ports qlx8-setup keeps are listed after the COM ports.
    std::filesystem::create_directories(dir_ / "config" / "qlx8-setup");
    // One network port and one RS-485 entry, written under the test's directory where the expected
    // output shows qlx8ctl reading qlx8-setup's port list.
    std::ofstream(dir_ / "config" / "qlx8-setup" / "ports") << "tcp://127.0.0.1:4001\nrs485 COM5 2 1\n";
    const Outcome free = run({"ports"});
    ASSERT_EQ(free.status(), 0) << free.output;
    // The simulator's COM5 is a pseudo-terminal, so its row shows a /dev/pts device.
    const std::regex freeRow("COM5 +/dev/pts/[0-9]+ +free");
    EXPECT_TRUE(std::regex_search(free.output, freeRow)) << free.output;
    EXPECT_NE(free.output.find("  tcp://127.0.0.1:4001\n"), std::string::npos) << free.output;
    EXPECT_NE(free.output.find("COM5 drives RS-485 in qlx8-setup (--rs485-delays 2,1)"), std::string::npos)
        << free.output;

    // canonical() resolves the COM5 name in the simulator's ports directory to the actual device.
    // This process then takes an exclusive non-blocking flock on it, so qlx8ctl finds the port
    // held by another process.
    const std::string device = std::filesystem::canonical(sim_->portsDir() / "COM5").string();
    const int held = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const Outcome busy = run({"ports"});
    // Both commands run while the lock is held, and the lock is released before any check.
    const Outcome refused = run({"get", "sv.1"});
    ::close(held);
    // The holder is named by the process name the kernel keeps, which is cut to 15 characters.
    const std::string holder = "held by qlx8ctl_e2e_tes (pid " + std::to_string(::getpid()) + ")";
    EXPECT_NE(busy.output.find("busy: " + holder), std::string::npos) << busy.output;
    // Status 3 marks a port that cannot be used, as in the no-such-device, refused-socket and
    // RS-485 tests below.
    EXPECT_EQ(refused.status(), 3) << refused.output;
    EXPECT_NE(refused.output.find(holder), std::string::npos) << refused.output;
}

TEST_F(Qlx8ctl, JsonOutputParsesWithPython) {
    startSim({});
    const Outcome all = run({"get", "--all", "--json"});
    ASSERT_EQ(all.status(), 0) << all.output;
    std::ofstream(file("all.json")) << all.output;
    // A second JSON parser must accept the whole --all output, and json.tool exits 0 only if
    // parsing succeeds.
    test_support::ChildProcess python({"/usr/bin/python3", "-m", "json.tool", file("all.json")});
    EXPECT_EQ(python.finish(30s).status, 0) << python.transcript();
}

// "-" sends the backup and the program to standard output, and nothing else goes there.
// The link's diagnostic log, asked for by --log-link or QLX8_LOG naming "link": a line for each
// request as it went out and one for how it ended, in the traffic monitor's words. Unasked, nothing.
TEST_F(Qlx8ctl, TheLinkLogShowsEachRequestAndItsEndOnlyWhenAskedFor) {
    startSim({});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* variable;
        bool logged;
    };
    const Case cases[] = {
        {"option", {"get", "sv.1", "--log-link"}, nullptr, true},
        {"variable", {"get", "sv.1"}, "trend,link", true},
        {"another category", {"get", "sv.1"}, "trend", false},
        {"neither", {"get", "sv.1"}, nullptr, false},
    };
    // The request is matched as it appears on the wire in the default ASCII framing: station 01,
    // function 03, register 4708 (18184 in decimal). The doubled backslashes match the log's
    // printed \r\n text, not real line breaks.
    const std::regex sent(
        R"(qlx8 link: sent :01034708000[0-9A-F]{3}\\r\\n \(read of [0-9]+ register\(s\) at 18184\))");
    const std::regex ended(R"(qlx8 link: answer after [0-9.]+ ms: read 0x4708 .*, received :0103)");
    // QLX8_LOG is set only for the run and removed after it, so each case sees just its own
    // variable, and "neither" runs with it unset.
    for (const Case& c : cases) {
        if (c.variable != nullptr)
            ::setenv("QLX8_LOG", c.variable, 1);
        const Outcome got = run(c.args);
        ::unsetenv("QLX8_LOG");
        ASSERT_EQ(got.status(), 0) << c.name << "\n" << got.output;
        EXPECT_EQ(std::regex_search(got.output, sent), c.logged) << c.name << "\n" << got.output;
        EXPECT_EQ(std::regex_search(got.output, ended), c.logged) << c.name << "\n" << got.output;
        // No "qlx8 link:" line of any kind may appear when logging was not asked for.
        EXPECT_EQ(got.output.find("qlx8 link:") != std::string::npos, c.logged) << c.name;
    }
}

TEST_F(Qlx8ctl, ADashWritesToStandardOutput) {
    startSim({});
    const Outcome backup = run({"backup", "-"});
    ASSERT_EQ(backup.status(), 0) << backup.output;
    EXPECT_EQ(backup.output.rfind("{\n  \"format\": \"qlx8ctl-backup\",", 0), 0u) << backup.output;
    // The output starts with the backup's opening brace and ends with its closing one, so nothing
    // else was written to standard output.
    EXPECT_EQ(backup.output.substr(backup.output.size() - 4), "]\n}\n") << backup.output;
    EXPECT_FALSE(std::filesystem::exists(file("-")));

    std::ofstream(file("p.txt"), std::ios::binary) << programFile(0);
    ASSERT_EQ(run({"program", "write", file("p.txt"), "--channel", "1"}).status(), 0);
    const Outcome program = run({"program", "read", "-"});
    ASSERT_EQ(program.status(), 0) << program.output;
    EXPECT_EQ(program.output, programFile(0));
}

TEST_F(Qlx8ctl, BadInputIsRefusedBeforeAnythingIsWritten) {
    startSim({});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    std::ofstream(file("damaged.json"))
        << "{\n  \"format\": \"qlx8ctl-backup\",\n  \"version\": 1,\n  \"kind\": "
           "\"backup\",\n  \"firmware\": \"2.20\",\n  \"date\": \"x\",\n  "
           "\"channels\": 8,\n  \"parameters\": [\n    {\"name\":\"sv\",\"channel\":1,"
           "\"value\":\"11.0\"},\n    {\"name\":\"sv\",\"channel\":9,\"value\":\"1.0\"}\n  ]\n}\n";
    // Exit statuses used here: 2 for a bad name or command line, 5 for a value out of range, 6 for
    // a file problem.
    const Case cases[] = {
        {"mistyped name", {"get", "rang-hi.1"}, 2, "did you mean: range-hi"},
        {"channel the controller lacks", {"get", "alarm2-hi.1"}, 2, "alarm 2"},
        {"out of range", {"set", "sv.1", "11.0", "range-hi.1", "4000"}, 5, "nothing was written"},
        {"damaged backup", {"restore", file("damaged.json")}, 6, "damaged.json:10:"},
        {"missing file", {"diff", file("none.json")}, 6, "cannot read"},
        {"program file with a word", {"program", "write", file("word.txt")}, 6, "\"x\" on line 3"},
        {"program file cut short", {"program", "write", file("short.txt")}, 6, "holds 152 numbers"},
        {"program link out of range",
         {"program", "write", file("link.txt")},
         6,
         "line 4: link of pattern 2 12 is outside 0..9"},
        {"program to a missing folder",
         {"program", "read", file("none/p.txt")},
         6,
         "none/p.txt: No such file or directory"},
        {"backup onto a named pipe",
         {"backup", file("pipe")},
         6,
         "pipe: is not a regular file (a named pipe); it is left as it is (- writes to standard output)"},
        {"program onto a named pipe",
         {"program", "read", file("pipe")},
         6,
         "is not a regular file (a named pipe)"},
        {"program from a named pipe",
         {"program", "write", file("pipe")},
         6,
         "a named pipe, not a regular file"},
        {"journal onto an older journal",
         {"restore", file("changed.json"), "--journal", file("older-journal.json")},
         6,
         "older-journal.json already exists; a journal never replaces a file"},
    };
    // changed.json is a real backup with one extra digit put before sv.1's value. Restoring it
    // would therefore write something, which lets the journal check be reached.
    ASSERT_EQ(run({"backup", file("changed.json")}).status(), 0);
    std::string changed = readFile(file("changed.json"));
    const std::string sv1Entry = R"("name":"sv","channel":1,"value":")";
    ASSERT_NE(changed.find(sv1Entry), std::string::npos) << changed;
    changed.insert(changed.find(sv1Entry) + sv1Entry.size(), "1");
    std::ofstream(file("changed.json"), std::ios::binary) << changed;
    std::ofstream(file("older-journal.json"), std::ios::binary) << "the journal of an earlier restore";
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    std::string word = programFile(0);
    word.replace(word.find("0  1  99"), 1, "x");
    std::ofstream(file("word.txt"), std::ios::binary) << word;
    const std::string whole = programFile(0);
    std::ofstream(file("short.txt"), std::ios::binary) << whole.substr(0, whole.size() - 4);
    // The third link belongs to pattern 2 because patterns count from 0. It is set to 12, outside
    // 0..9.
    std::ofstream(file("link.txt"), std::ios::binary) << programFile(0, "1  2  12  4  5  6  7  9  ");
    // The registers are read before any case runs and compared after all of them, so any write by
    // any refused case shows up.
    const std::uint16_t sv1 = simRegister(0x4708);
    const std::uint16_t maxStep0 = simRegister(0x4668);
    for (const Case& c : cases) {
        const Outcome result = run(c.args);
        EXPECT_EQ(result.status(), c.status) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << c.name << ": " << result.output;
    }
    EXPECT_EQ(simRegister(0x4708), sv1) << "no refused command wrote anything";
    EXPECT_EQ(simRegister(0x4668), maxStep0) << "no refused program file was written";
    struct stat pipe {};
    EXPECT_EQ(::lstat(file("pipe").c_str(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode)) << "the named pipe is left as it was";
    EXPECT_EQ(readFile(file("older-journal.json")), "the journal of an earlier restore");

    // Replaces the simulator's port with a path that does not exist.
    connection_ = {"--port", file("no-such-device")};
    const Outcome missing = run({"get", "sv.1"});
    EXPECT_EQ(missing.status(), 3) << missing.output;
    EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
}

TEST_F(Qlx8ctl, CommandLinesGetTheStatusAndWordsTheManualGives) {
    startSim({});
    struct Case {
        std::vector<std::string> args; // the connection options follow them
        int status;
        std::vector<std::string> says;
    };
    // These arguments come before the connection options, and the two --json cases show that the
    // option may come before or after the command.
    const Case cases[] = {
        {{"frobnicate"}, 2, {"\"frobnicate\" is not a command of qlx8ctl", "probe", "monitor"}},
        {{"program", "frobnicate"}, 2, {"\"frobnicate\" is not a command of program", "read", "write"}},
        {{"program"}, 2, {"program needs a command", "read", "write"}},
        {{"help"}, 0, {"Exit status:", "monitor", "--json"}},
        {{"--version"}, 0, {std::string("qlx8ctl ") + QLX8_VERSION}},
        {{"set", "sv.1", "abc"}, 2, {"\"abc\" is not a number", "nothing was written"}},
        {{"set", "sv.1", "99999"}, 5, {"is outside", "nothing was written"}},
        {{"--json", "get", "sv.1"}, 0, {"\"name\": \"sv\""}},
        {{"get", "sv.1", "--json"}, 0, {"\"name\": \"sv\""}},
        {{"ports", "--json"}, 2, {"--json goes with get or probe"}},
        {{"--address", "8", "--timeout", "0.2", "--retries", "0", "get", "sv.1"},
         4,
         {"no answer from station 8 on COM5", "check the address and line settings, or run qlx8ctl probe"}},
    };
    const std::uint16_t sv1 = simRegister(0x4708);
    for (const Case& c : cases) {
        const Outcome result = run(c.args);
        // Failure messages name the case by its first one or two arguments.
        const std::string name = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(result.status(), c.status) << name << ": " << result.output;
        for (const std::string& words : c.says)
            EXPECT_NE(result.output.find(words), std::string::npos) << name << ": " << result.output;
    }
    // Neither refused set reached the controller.
    EXPECT_EQ(simRegister(0x4708), sv1);

    // The simulator is checked to report the same version as qlx8ctl.
    test_support::ChildProcess sim({QLX8_SIM, "--version"});
    EXPECT_EQ(sim.finish(kCommandLimit).status, 0);
    EXPECT_EQ(sim.transcript(), std::string("qlx8-sim ") + QLX8_VERSION + "\n");
}

TEST_F(Qlx8ctl, ARefusedNetworkPortIsNoPortNotASilentController) {
    // A socket bound on the loopback address but not listening: connecting to it is refused.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(bound, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string endpoint = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    for (const std::string kind : {"tcp://", "rfc2217://", "modbus-tcp://"}) {
        connection_ = {"--port", kind + endpoint};
        // Both a plain read and a probe must report the refusal as a port failure, not as a
        // controller that does not answer.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"get", "sv.1"}, std::vector<std::string>{"probe"}}) {
            const Outcome result = run(command);
            EXPECT_EQ(result.status(), 3) << kind << " " << command.front() << ": " << result.output;
            EXPECT_NE(result.output.find("cannot connect to " + kind + endpoint + ": connection refused"),
                      std::string::npos)
                << kind << " " << command.front() << ": " << result.output;
        }
    }
    ::close(bound);
}

// A pseudo-terminal's driver has no RS-485 mode: asking for it fails at once, naming it, and
// nothing is sent.
TEST_F(Qlx8ctl, ADriverThatRefusesRs485IsNamed) {
    startSim({});
    const Outcome result = run({"--rs485-delays", "1,1", "get", "sv.1"});
    EXPECT_EQ(result.status(), 3) << result.output;
    EXPECT_NE(result.output.find("cannot open COM5"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("RS-485"), std::string::npos) << result.output;
    // requests=0 shows nothing reached the simulator.
    EXPECT_EQ(control("stats").rfind("ok requests=0 ", 0), 0U) << control("stats");
}

TEST_F(Qlx8ctl, ProbeWithJsonGivesOneObject) {
    startSim({});
    const Outcome probe = run({"probe", "--json"});
    ASSERT_EQ(probe.status(), 0) << probe.output;
    const auto found = nlohmann::json::parse(probe.output);
    // These are the simulator's settings when started with no arguments.
    EXPECT_EQ(found["settings"], "ASCII 9600 7E1 address 1");
    EXPECT_EQ(found["firmware"], "2.20");
}

TEST_F(Qlx8ctl, MonitorCsvFollowsThePlantAndEndsCleanlyOnASignalOrAVanishedPort) {
    startSim({});
    const Outcome monitor =
        run({"monitor", "--interval", "0.2", "--duration", "2", "--csv", file("run.csv")});
    ASSERT_EQ(monitor.status(), 0) << monitor.output;
    std::ifstream csv(file("run.csv"));
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header.rfind("time,station,pv.1 (°C),sv.1 (°C),out1.1 (%),out2.1 (%),out1-on.1,out2-on.1,"
                           "alarm1.1,alarm2.1,pv.2 (°C),",
                           0),
              0u)
        << header;
    std::vector<double> pv1;
    // Each row starts with a UTC timestamp in milliseconds and station 1, and sv.1 must read
    // exactly 100.0. The second group captures pv.1.
    const std::regex row(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z),1,([-0-9.]+),100\.0,.*)");
    for (std::string line; std::getline(csv, line);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, row)) << line;
        pv1.push_back(std::stod(match[2]));
    }
    ASSERT_GE(pv1.size(), 3u);
    EXPECT_GT(pv1.back(), pv1.front()) << "channel 1 heats from ambient towards its set value of 100.0";
    for (const double pv : pv1)
        EXPECT_TRUE(pv >= 24.8 && pv <= 100.1) << pv;

    // Writes to /dev/full fail with ENOSPC, which must end the monitor with file status 6.
    const Outcome full = run({"monitor", "--interval", "0.2", "--duration", "2", "--csv", "/dev/full"});
    EXPECT_EQ(full.status(), 6) << full.output;
    EXPECT_NE(full.output.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << full.output;

    // Starts a monitor with no --duration, so it runs until stopped. It waits until the CSV holds
    // a header and two rows, or until kCommandLimit passes.
    const auto startMonitor = [&](const std::string& csvFile) {
        std::vector<std::string> args{QLX8CTL, "monitor", "--interval", "0.2", "--csv", csvFile};
        args.insert(args.end(), connection_.begin(), connection_.end());
        auto child = std::make_unique<test_support::ChildProcess>(args);
        // Once rows arrive, the monitor is reading.
        for (auto limit = std::chrono::steady_clock::now() + kCommandLimit;
             lines(readFile(csvFile)).size() < 3 && std::chrono::steady_clock::now() < limit;)
            std::this_thread::sleep_for(20ms);
        return child;
    };

    const auto interrupted = startMonitor(file("stopped.csv"));
    EXPECT_EQ(interrupted->stop(kCommandLimit).status, 0) << "a signal ends the monitor cleanly";
    const std::string stopped = readFile(file("stopped.csv"));
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.back(), '\n') << "the last row is whole";
    // Every row has as many commas as the header, so no row was cut off when the signal came.
    for (const std::string& line : lines(stopped))
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), std::count(header.begin(), header.end(), ','))
            << line;

    const auto running = startMonitor(file("lost.csv"));
    // Makes the simulator's port disappear while the monitor is reading it.
    ASSERT_EQ(control("fault vanish"), "ok");
    const test_support::ChildProcess::Exit ended = running->finish(kCommandLimit);
    ASSERT_TRUE(ended.exited) << "a vanished port ends the monitor";
    EXPECT_EQ(ended.status, 3) << running->transcript();
    EXPECT_NE(running->transcript().find("went away"), std::string::npos) << running->transcript();
}

// A controller that answers every request 300 ms late, past a 0.1 s time-out, in each framing:
// qlx8ctl prints exactly the parameters a prompt controller gives it (the late answer is thrown away, the
// time-out learns the controller's pace) or fails with a non-zero status; it never prints values
// of other registers.
TEST_F(Qlx8ctl, ALateControllerNeverGetsAnotherRegistersValuePrinted) {
    // Each pass starts its own simulator and replaces the connection options, and the reset at the
    // end stops it before the next mode starts.
    for (const std::string mode : {"ascii", "rtu"}) {
        SCOPED_TRACE(mode);
        startSim({"--mode", mode});
        connection_ = {"--port", "COM" + std::to_string(kSimPort), "--mode", mode, "--timeout", "0.1"};
        // Parameters only: present values move with the plant.
        const std::vector<std::string> get{"get",          "--json",          "sv.1",
                                           "sv.2",         "p-coeff.2",       "ti.3",
                                           "input-type.4", "alarm1-mode.1",   "alarm1-delay.2",
                                           "out1-mode.2",  "out-hi-limit.3",  "range-hi.1",
                                           "range-lo.1",   "start-pattern.1", "unit"};
        const Outcome prompt = run(get);
        ASSERT_EQ(prompt.status(), 0) << prompt.output;
        ASSERT_EQ(control("fault delay 300 100000"), "ok");
        // A successful late run must print exactly the prompt output. Any failure must be a "no
        // answer" failure.
        const Outcome late = run(get);
        if (late.status() == 0)
            EXPECT_EQ(late.output, prompt.output);
        else
            EXPECT_NE(late.output.find("no answer"), std::string::npos) << late.output;
        sim_.reset();
    }
}

} // namespace
} // namespace qlx8
