/*
 * Tests saving a controller's parameters and program words to a backup file and restoring them,
 * with the backup logic running on the in-memory link harness. The fixture connects the harness
 * and makes a port close end the link and fail its jobs. It stores the backup's question and
 * report in members, so each test drives the link tick by tick, reads the question, and answers it
 * through the stored reply. A restore keeps a journal of the values it replaces before its first
 * write, and tests restore that journal to undo a cut-off restore. A last test checks how a
 * controller's refusal is worded for several exception codes.
 */
#include "app/settings_backup.h"

#include "backup/backup_file.h"
#include "device/parameter_catalogue.h"
#include "device/value_format.h"
#include "tests/unit/link/link_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

namespace qlx8::app {
namespace {

namespace fs = std::filesystem;

// Read addresses of the first program words; tenValues names them "program pattern 0 step 0
// set-value" and "exec-time" in the report's rows.
constexpr std::uint16_t kProgramSetValuesRead = 0x2000;
constexpr std::uint16_t kProgramExecTimesRead = 0x2080;

// The backup logic on the running scan of the in-memory link.
class SettingsBackupTest : public ::testing::Test {
protected:
    // The folder name carries the process id, so test processes running at the same time each get
    // their own folder, removed again in the destructor.
    SettingsBackupTest() {
        folder = fs::temp_directory_path() / ("qlx8-backup-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // As the window does when its port closes: the link ends, and every waiting job with it.
        harness.port.OnPortClose = [this] {
            modbus::endLink(harness.link);
            modbus::failAllJobs(harness.link);
        };
        // 120 ticks let the fresh link run its scan before a test starts a save or restore.
        harness.connect();
        harness.run(120);
    }
    ~SettingsBackupTest() override { fs::remove_all(folder); }

    // Runs the link until the operation under way has ended (a bounded number of ticks).
    void runUntilFinished() {
        // A restore halts at its question, and this loop would otherwise keep running there, so it
        // also stops once the question hook has set asking. 20000 ticks bounds an operation that
        // never ends.
        for (int i = 0; i < 20000 && backup.busy() && !asking; ++i)
            harness.run(1);
    }
    // The 8 is the channel count the layout is computed for, matching the "this one has 8
    // channels" message in the model test below.
    std::uint16_t svAddress(int channel) const {
        return device::addressOf(*device::findParameter("sv"), channel, 8)->read;
    }
    // Reads the simulated controller's register directly, not over the link, so it shows what the
    // controller holds whatever the backup did or did not read.
    std::uint16_t word(std::uint16_t address) const { return *harness.model.peek(address); }
    // Runs the link until `done` holds (a bounded number of ticks).
    void runUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 20000 && !done(); ++i)
            harness.run(1);
    }
    // Saves a backup in `sub`, changes set value 1 on the controller and restores the backup up to
    // its question; returns set value 1 as it is now.
    std::uint16_t restoreChangedSv1UpToTheQuestion(const fs::path& sub) {
        fs::create_directories(sub);
        backup.save(sub / "b.json");
        runUntilFinished();
        // The cast keeps the sum in 16 bits; the 5 makes set value 1 differ from the saved file,
        // so the restore has a difference to ask about.
        const std::uint16_t sv1 = static_cast<std::uint16_t>(word(svAddress(1)) + 5);
        harness.model.poke(svAddress(1), sv1);
        backup.restore(sub / "b.json");
        runUntilFinished();
        return sv1;
    }
    // Answers the restore's question with yes and runs it to its end.
    void confirmRestore() {
        ASSERT_TRUE(asking);
        // Cleared before the reply, since runUntilFinished stops as soon as asking is set and
        // would otherwise return at once.
        asking = false;
        answer(true);
        runUntilFinished();
    }
    // Each try of a write logs one "Write job " line, so a write retried kJobTries times appears
    // that many times. stoi reads the leading decimal digits after the prefix and ignores the
    // rest.
    std::vector<std::uint16_t> writeJobsSent() const {
        const std::string sent = "Write job ";
        std::vector<std::uint16_t> registers;
        for (const std::string& line : harness.events.diagnostics)
            if (line.starts_with(sent))
                registers.push_back(static_cast<std::uint16_t>(std::stoi(line.substr(sent.size()))));
        return registers;
    }

    test_support::LinkHarness harness;
    fs::path folder;
    std::optional<BackupReport> report;
    std::optional<BackupReport> question;
    std::function<void(bool)> answer;
    bool asking = false;
    // The hooks are, in order, one left empty, the question (stored with its reply until a test
    // answers) and the final report.
    SettingsBackup backup{harness.link, harness.settings,
                          BackupHooks{{},
                                      [this](const BackupReport& differences, auto reply) {
                                          question = differences;
                                          answer = std::move(reply);
                                          asking = true;
                                      },
                                      [this](const BackupReport& r) { report = r; }}};
};

TEST_F(SettingsBackupTest, SavingOntoANamedPipeIsRefusedBeforeTheControllerIsRead) {
    const fs::path pipe = folder / "pipe";
    // 0600 lets only the owner read and write the pipe; the test needs only that it exists as a
    // FIFO.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::size_t sentBefore = harness.events.diagnostics.size();
    backup.save(pipe);
    // The report is checked right after save() with no ticks run, so the refusal comes before
    // anything is queued on the link.
    ASSERT_TRUE(report.has_value()) << "refused at once, with no request sent";
    EXPECT_FALSE(report->ok);
    EXPECT_NE(report->message.find("is not a regular file (a named pipe)"), std::string::npos)
        << report->message;
    EXPECT_EQ(harness.events.diagnostics.size(), sentBefore);
    EXPECT_FALSE(backup.busy());
    // The refused save must not replace or remove the pipe.
    EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(SettingsBackupTest, RestoreWritesBackChangedParametersAndProgramWords) {
    backup.save(folder / "b.json");
    runUntilFinished();
    ASSERT_TRUE(report && report->ok) << (report ? report->message : "no report");
    const std::uint16_t sv2 = word(svAddress(2));
    const std::uint16_t step0 = word(kProgramSetValuesRead);
    harness.model.poke(svAddress(2), static_cast<std::uint16_t>(sv2 + 11));
    harness.model.poke(kProgramSetValuesRead, static_cast<std::uint16_t>(step0 + 7));

    backup.restore(folder / "b.json");
    runUntilFinished();
    ASSERT_TRUE(asking);
    // The question lists each differing value, the parameter first and then the program word, and
    // nothing else.
    ASSERT_EQ(question->rows.size(), 2u);
    EXPECT_EQ(question->rows[0].name, "sv");
    EXPECT_EQ(question->rows[0].channel, 2);
    EXPECT_EQ(question->rows[1].name, "program pattern 0 step 0 set-value");
    EXPECT_EQ(word(svAddress(2)), sv2 + 11); // nothing written before the answer
    asking = false;
    // asking is cleared before the reply, as in confirmRestore, so the run that follows is not cut
    // short.
    answer(true);
    runUntilFinished();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->ok) << report->message;
    ASSERT_EQ(report->rows.size(), 2u);
    for (const BackupRow& row : report->rows) {
        EXPECT_EQ(row.result, "matched") << row.name;
        EXPECT_EQ(row.controllerValue, row.fileValue) << row.name;
    }
    EXPECT_EQ(word(svAddress(2)), sv2);
    EXPECT_EQ(word(kProgramSetValuesRead), step0);

    // The journal holds what was replaced: the one parameter and the whole program as it was.
    EXPECT_EQ(report->journal.parent_path(), folder);
    // The report's message names the journal's path, so the user can find it to undo the restore.
    EXPECT_NE(report->message.find(report->journal.string()), std::string::npos) << report->message;
    const backup::Backup journal =
        backup::parseBackup(backup::readTextFile(report->journal), report->journal.string());
    // The journal keeps only the one changed parameter, but the program whole, so its set-value
    // still holds step0 + 7 as it was before the restore.
    EXPECT_EQ(journal.kind, "journal");
    ASSERT_EQ(journal.parameters.size(), 1u);
    EXPECT_EQ(journal.parameters[0].ref.label(), "sv.2");
    EXPECT_EQ(journal.parameters[0].word, sv2 + 11);
    ASSERT_TRUE(journal.program);
    EXPECT_EQ(journal.program->setValue[0][0], step0 + 7);
}

// A saved file names the station it was read from; a restore from another station's file says so
// before asking.
TEST_F(SettingsBackupTest, AFileNamesItsStationAndARestoreFromAnotherSaysSo) {
    backup.save(folder / "b.json");
    runUntilFinished();
    ASSERT_TRUE(report && report->ok) << (report ? report->message : "no report");
    // The name given to parseBackup is only the label it uses; the file read is folder / "b.json".
    backup::Backup saved = backup::parseBackup(backup::readTextFile(folder / "b.json"), "b.json");
    EXPECT_EQ(saved.station, 1);

    // The file is rewritten as if saved from station 9, while the harness still talks to station
    // 1.
    saved.station = 9;
    backup::writeTextFileAtomically(folder / "of9.json", backup::formatBackup(saved));
    harness.model.poke(svAddress(2), static_cast<std::uint16_t>(word(svAddress(2)) + 11));
    backup.restore(folder / "of9.json");
    runUntilFinished();
    ASSERT_TRUE(asking);
    // rfind with position 0 only matches at the start, so this checks that the station warning
    // opens the question.
    EXPECT_EQ(question->message.rfind("The file was saved from station 9, not from station 1. ", 0), 0u)
        << question->message;
    // No, so this restore writes nothing.
    answer(false);
}

TEST_F(SettingsBackupTest, RestoreThatCannotFinishSaysWhatWasNotWritten) {
    backup.save(folder / "b.json");
    runUntilFinished();
    const std::uint16_t sv1 = word(svAddress(1));
    struct Case {
        const char* name;
        std::function<void(test_support::LinkHarness&)> afterYes;
        const char* firstResult;
    } cases[] = {
        {"no answer", [](test_support::LinkHarness& link) { link.settings.stationAddress = 99; },
         "write not confirmed (no answer from the controller): unknown whether it landed"},
        {"link closed",
         [](test_support::LinkHarness& link) {
             modbus::endLink(link.link);
             modbus::failAllJobs(link.link);
         },
         "not written: the link closed"},
    };
    // Each pass changes set values 1 and 3, so the restore has two rows, sv.1 written first. Once
    // sv.1 fails, sv.3 is never sent, which is why rows[1] always names sv.1.
    for (const Case& c : cases) {
        harness.model.poke(svAddress(1), static_cast<std::uint16_t>(sv1 + 5));
        harness.model.poke(svAddress(3), static_cast<std::uint16_t>(sv1 + 6));
        report.reset();
        backup.restore(folder / "b.json");
        runUntilFinished();
        ASSERT_TRUE(asking) << c.name;
        asking = false;
        answer(true);
        c.afterYes(harness);
        runUntilFinished();
        ASSERT_TRUE(report) << c.name;
        EXPECT_FALSE(report->ok) << c.name;
        EXPECT_FALSE(backup.busy()) << c.name;
        ASSERT_EQ(report->rows.size(), 2u) << c.name;
        EXPECT_EQ(report->rows[0].result, c.firstResult) << c.name;
        EXPECT_EQ(report->rows[1].result, "not written: sv.1 failed before it") << c.name;
        // Neither cut lets the write of sv.1 land, so the controller keeps the changed value.
        EXPECT_EQ(word(svAddress(1)), sv1 + 5) << c.name;
        // Back to station 1 with the link reopened, so the next case starts on a working link.
        harness.settings.stationAddress = 1;
        modbus::linkOpened(harness.link);
        harness.run(200);
    }
}

TEST_F(SettingsBackupTest, NothingIsWrittenWithoutAYesOrForAnotherModel) {
    backup.save(folder / "b.json");
    runUntilFinished();
    const std::uint16_t sv1 = word(svAddress(1));
    harness.model.poke(svAddress(1), static_cast<std::uint16_t>(sv1 + 5));
    backup.restore(folder / "b.json");
    runUntilFinished();
    ASSERT_TRUE(asking);
    asking = false;
    // A no leaves the controller as it was and produces a report straight away, with no ticks run.
    answer(false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "Restore: cancelled; nothing was written.");
    EXPECT_EQ(word(svAddress(1)), sv1 + 5);

    // A file claiming 4 channels is refused before any question, since this controller has 8.
    backup::Backup fourChannels;
    fourChannels.channels = 4;
    fourChannels.parameters.push_back({{device::findParameter("sv"), 1}, 100, 0});
    backup::writeTextFileAtomically(folder / "four.json", backup::formatBackup(fourChannels));
    backup.restore(folder / "four.json");
    runUntilFinished();
    EXPECT_FALSE(asking);
    EXPECT_NE(
        report->message.find("four.json is of a 4-channel controller; this one has 8 channels. Nothing was "
                             "written."),
        std::string::npos)
        << report->message;
    EXPECT_EQ(word(svAddress(1)), sv1 + 5);
}

// A value a restore writes, where the controller keeps it and how it is shown.
struct Watched {
    std::string name;
    int channel;
    std::uint16_t address;
    std::function<std::string(std::uint16_t)> shown;
    // The controller's value is set to the file's plus this offset, so every one of the ten
    // differs and is written.
    std::uint16_t offset; // the controller's value differs from the file's by this much
};

// Set value on each of the 8 channels plus the 2 program words: the 10 values of "Of 10 value(s)",
// in the order the report lists its rows.
std::vector<Watched> tenValues() {
    std::vector<Watched> values;
    const device::CatalogueEntry& sv = *device::findParameter("sv");
    for (int channel = 1; channel <= 8; ++channel) {
        const device::ParameterAddress address = *device::addressOf(sv, channel, 8);
        values.push_back(
            {"sv", channel, address.read,
             [&sv, address](std::uint16_t w) { return device::displayValue(sv, address.blockEntry, w); },
             10});
    }
    values.push_back({"program pattern 0 step 0 set-value", 0, kProgramSetValuesRead,
                      [](std::uint16_t w) { return device::formatValue(w, 1); }, 7});
    values.push_back({"program pattern 0 step 0 exec-time", 0, kProgramExecTimesRead,
                      [](std::uint16_t w) { return std::to_string(w); }, 3});
    return values;
}

// Cut off mid-way, a restore says of each value only what the controller is known to hold, and
// the journal it kept before writing puts every old value back.
TEST_F(SettingsBackupTest, RestoreCutOffMidWayReportsWhatTheControllerHoldsAndItsJournalUndoesIt) {
    backup.save(folder / "b.json");
    runUntilFinished();
    ASSERT_TRUE(report && report->ok);
    const std::vector<Watched> values = tenValues();
    // Keyed by register address, so it can be poked back before each case and compared after the
    // journal is restored.
    std::map<std::uint16_t, std::uint16_t> old; // what the controller holds before each restore
    for (const Watched& value : values)
        old[value.address] = static_cast<std::uint16_t>(word(value.address) + value.offset);

    enum class Cut {
        PortClosesBeforeTheNextWrite,
        PortClosesWhileAWriteAwaitsItsEcho,
        ControllerFallsSilent,
        ControllerMissesOneWrite, // and answers the read-back
        AnotherControllerChosen,  // the window switched to station 2: nothing more may go out
    };
    const struct {
        const char* name;
        // How many writes were echoed before the cut. The write at index confirmed gets outcome
        // next, and every later value is not written.
        std::size_t confirmed; // writes echoed before the cut
        Cut cut;
        WriteOutcome next; // what becomes of the write after them
        bool readBack;
        const char* counts;
    } cases[] = {
        {"port closes between two writes", 3, Cut::PortClosesBeforeTheNextWrite, WriteOutcome::NotWritten,
         false, "Of 10 value(s): 3 written but not read back (the link closed), 7 not written;"},
        {"port closes awaiting an echo", 3, Cut::PortClosesWhileAWriteAwaitsItsEcho,
         WriteOutcome::Unconfirmed, false,
         "Of 10 value(s): 3 written but not read back (the link closed), 1 sent but not confirmed (unknown "
         "whether it landed), 6 not written;"},
        {"controller silent from a program word on", 8, Cut::ControllerFallsSilent, WriteOutcome::Unconfirmed,
         false,
         "Of 10 value(s): 8 written but not read back (no answer from the controller), 1 sent but not "
         "confirmed (unknown whether it landed), 1 not written;"},
        {"controller misses one write", 5, Cut::ControllerMissesOneWrite, WriteOutcome::Unconfirmed, true,
         "Of 10 value(s): 5 read back matched, 1 read back different, 4 not written;"},
        {"another controller chosen between two writes", 4, Cut::AnotherControllerChosen,
         WriteOutcome::NotWritten, false,
         "Of 10 value(s): 4 written but not read back (another controller was chosen), 6 not written;"},
    };
    // Each case starts from the same old values, an empty diagnostic log and no report, so counts
    // and rows reflect that restore only.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [address, value] : old)
            harness.model.poke(address, value);
        harness.events.diagnostics.clear();
        report.reset();
        backup.restore(folder / "b.json");
        runUntilFinished();
        ASSERT_TRUE(asking);
        ASSERT_EQ(question->rows.size(), values.size());
        asking = false;
        answer(true);
        if (c.cut == Cut::PortClosesWhileAWriteAwaitsItsEcho) {
            // Waits until the write after the confirmed ones has been sent, then closes the port
            // while that write awaits its echo, so it ends as sent but unconfirmed.
            runUntil([&] { return writeJobsSent().size() == c.confirmed + 1; });
            ASSERT_EQ(writeJobsSent().size(), c.confirmed + 1);
            harness.port.setOpen(false);
        } else {
            // The last write sent was echoed and the next one waits for its turn.
            runUntil([&] {
                const auto sent = writeJobsSent();
                return sent.size() == c.confirmed && !harness.link.jobs.empty() &&
                       harness.link.jobs.front().request.registerAddress != sent.back();
            });
            ASSERT_EQ(writeJobsSent().size(), c.confirmed);
            if (c.cut == Cut::PortClosesBeforeTheNextWrite) {
                harness.port.setOpen(false);
            } else if (c.cut == Cut::AnotherControllerChosen) {
                harness.settings.stationAddress = 2;
                // Another station is chosen while the restore is under way, so none of its
                // remaining writes may go out.
                modbus::switchController(harness.link);
            } else {
                harness.port.cutOffController(true);
            }
            if (c.cut == Cut::ControllerMissesOneWrite) {
                // Every try of the next write is lost; then the controller answers again.
                const std::size_t lastTry = c.confirmed + modbus::kJobTries;
                runUntil([&] { return writeJobsSent().size() == lastTry; });
                ASSERT_EQ(writeJobsSent().size(), lastTry);
                harness.port.cutOffController(false);
            }
        }
        runUntilFinished();
        ASSERT_TRUE(report);
        EXPECT_FALSE(report->ok);
        ASSERT_EQ(report->rows.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const BackupRow& row = report->rows[i];
            const Watched& value = values[i];
            SCOPED_TRACE(row.name + "." + std::to_string(row.channel) + ": " + row.result);
            ASSERT_EQ(row.name, value.name);
            ASSERT_EQ(row.channel, value.channel);
            const std::string holds = value.shown(word(value.address));
            // For confirmed 3: rows 0 to 2 are Confirmed, row 3 gets the case's next outcome, and
            // rows 4 to 9 are NotWritten.
            EXPECT_EQ(row.written, i < c.confirmed    ? WriteOutcome::Confirmed
                                   : i == c.confirmed ? c.next
                                                      : WriteOutcome::NotWritten);
            EXPECT_EQ(row.before, value.shown(old[value.address]));
            // A value is shown as the controller's only when it was read back; otherwise the row
            // says "unknown".
            EXPECT_EQ(row.controllerValue, row.readBack ? holds : "unknown");
            if (row.written == WriteOutcome::Confirmed)
                EXPECT_EQ(holds, row.fileValue);
            else if (row.written == WriteOutcome::NotWritten)
                EXPECT_EQ(holds, row.before);
            else
                EXPECT_TRUE(holds == row.fileValue || holds == row.before) << holds;
            EXPECT_EQ(row.readBack, c.readBack);
        }
        EXPECT_NE(report->message.find(c.counts), std::string::npos) << report->message;

        // Back on line, the journal puts every old value back.
        harness.port.cutOffController(false);
        if (harness.settings.stationAddress != 1) {
            harness.settings.stationAddress = 1;
            modbus::switchController(harness.link);
        }
        if (!harness.link.connected)
            harness.connect();
        harness.run(200);
        const fs::path journal = report->journal;
        ASSERT_TRUE(fs::is_regular_file(journal));
        EXPECT_NE(report->message.find(journal.string()), std::string::npos) << report->message;
        report.reset();
        // Restoring the journal is an ordinary restore with its own question, answered yes by
        // confirmRestore.
        backup.restore(journal);
        runUntilFinished();
        confirmRestore();
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->ok) << report->message;
        for (const Watched& value : values)
            EXPECT_EQ(word(value.address), old[value.address]) << value.name << " " << value.channel;
    }
}

// A journal that cannot be kept stops the restore before its first write.
TEST_F(SettingsBackupTest, NothingIsWrittenWhenTheJournalCannotBeKept) {
    const fs::path sub = folder / "gone";
    const std::uint16_t sv1 = restoreChangedSv1UpToTheQuestion(sub);
    // The journal is kept in the backup's folder, as the first restore test checks, so removing
    // that folder after the question leaves nowhere to write it.
    fs::remove_all(sub); // the journal's place is gone by the time the user says yes
    harness.events.diagnostics.clear();
    confirmRestore();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->ok);
    EXPECT_NE(report->message.find("could not be kept"), std::string::npos) << report->message;
    EXPECT_NE(report->message.find("Nothing was written."), std::string::npos) << report->message;
    EXPECT_TRUE(report->journal.empty());
    // The log was cleared just before the yes, so an empty list proves no write job ran.
    EXPECT_TRUE(writeJobsSent().empty());
    EXPECT_EQ(word(svAddress(1)), sv1);
}

// The link ends while the user is asked: yes then writes nothing and leaves no journal behind.
TEST_F(SettingsBackupTest, ALinkLostWhileAskingWritesNothing) {
    const fs::path sub = folder / "asked";
    const std::uint16_t sv1 = restoreChangedSv1UpToTheQuestion(sub);
    // The port closes while the question is open; the close hook ends the link before the yes
    // arrives.
    harness.port.setOpen(false);
    confirmRestore();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->ok);
    EXPECT_EQ(report->message, "Restore: the link closed before writing began. Nothing was written.");
    // Exactly one entry, so besides the saved file no journal was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1) << "only b.json";
    EXPECT_EQ(word(svAddress(1)), sv1);
}

// A refusal reads as the traffic monitor and qlx8ctl word it, in the standard's names.
TEST(JobFailureText, ARefusalNamesTheExceptionAsTheStandardDoes) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {2, "refused by the controller (exception 2: illegal data address)"},
        {4, "refused by the controller (exception 4: server device failure)"},
        {9, "refused by the controller (exception 9: unknown exception)"},
    };
    // Exception 9 has no name in the texts checked here and is worded "unknown exception".
    for (const auto& [code, text] : cases)
        EXPECT_EQ(jobFailureText({modbus::JobFailure::Refused, code, {}, true}), text) << int(code);
}

} // namespace
} // namespace qlx8::app
