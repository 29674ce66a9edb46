/*
 * Tests the program editor's save and load buttons against real files in a temporary folder made
 * for each test. The fixture's program data, surface, chosen file, confirm answer and recorded
 * messages stand in for the user. A saved file is a start-pattern line followed by 19 lines of
 * eight numbers, each number followed by two spaces and each line ended with CRLF. Loading that
 * text fills the table and the grid again. A rejected load, a cancelled overwrite or a failed
 * write must leave the program and the disk as they were, and report exactly one message.
 */
#include "editor_fixture.h"

#include "program_editor/program_file.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

using namespace qlx8;
using namespace qlx8::program_editor;
using namespace qlx8::model;

namespace {

// Reads in binary mode so that "\r\n" line ends reach the comparisons unchanged.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode keeps each "\r\n" as two bytes, so the loader sees the exact separators the test
// built.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The text of a valid file whose numbers are all `value` (start pattern 1).
std::string uniformFile(int value) {
    // This gives 20 lines in all with 152 numbers; for value 3 each number line is "3  " eight
    // times plus CRLF, 26 bytes.
    std::string text = "1\r\n";
    for (int line = 1; line < 20; ++line) {
        for (int i = 0; i < 8; ++i)
            text += std::to_string(value) + "  ";
        text += "\r\n";
    }
    return text;
}

class ProgramFile : public test_support::EditorFixture {
protected:
    void SetUp() override {
        // The pid and the test name keep runs and tests apart, and remove_all clears anything left
        // by an aborted run.
        folder = std::filesystem::temp_directory_path() /
                 ("qlx8-prog-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void fillSample() {
        for (int p = 0; p < 8; ++p) {
            // For example, pattern 0 gets setValue[0][0] = -400, which the grid shows as "-40.0",
            // and pattern 2 links to 3.
            program.maxStep[p] = 7 - p % 4;
            program.loopCount[p] = p * 3;
            program.linkPattern[p] = (p + 1) % 10;
            for (int s = 0; s < 8; ++s) {
                program.setValue[p][s] = (p - 4) * 100 + s;
                program.execTime[p][s] = p * 120 + s;
            }
        }
        // Refreshing the grid after the model changes makes later grid checks and saves start from
        // these numbers.
        editor.gridRefresh();
        surface.setItemIndex("ProgStart", 2);
    }
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::filesystem::path folder;
};

TEST_F(ProgramFile, SavedLinesHoldTheNumbersEachFollowedByTwoSpaces) {
    program.maxStep = {7, 7, 3, 0, 0, 0, 0, 0};
    surface.setItemIndex("ProgStart", 5);
    chosenFile = folder / "prog.txt";
    editor.SaveFBtClick();
    // The start index 5 is the first line, the eight maxStep values make the second line, and the
    // file has 20 newlines in all.
    const std::string text = contents(folder / "prog.txt");
    EXPECT_EQ(text.substr(0, 3), "5\r\n");
    EXPECT_EQ(text.substr(3, 26), "7  7  3  0  0  0  0  0  \r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
    EXPECT_EQ(messages, (std::vector<std::string>{"Write to file success"}));
    EXPECT_FALSE(surface.visible("UpLoadBarP"));
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"prog.txt"})) << "no temporary file left";
}

TEST_F(ProgramFile, ASavedFileLoadsBackAsTheSameTable) {
    fillSample();
    chosenFile = folder / "round.txt";
    editor.SaveFBtClick();
    // The copy is taken before the reset, and ProgStart is set to 0, so only a correct load can
    // bring back index 2.
    const ProgramData saved = program;
    program = ProgramData{};
    editor.gridRefresh();
    surface.setItemIndex("ProgStart", 0);
    messages.clear();
    editor.ReadFBtClick();
    EXPECT_EQ(messages, (std::vector<std::string>{"Load file data success"}));
    EXPECT_EQ(program.setValue, saved.setValue);
    EXPECT_EQ(program.execTime, saved.execTime);
    EXPECT_EQ(program.maxStep, saved.maxStep);
    EXPECT_EQ(program.loopCount, saved.loopCount);
    EXPECT_EQ(program.linkPattern, saved.linkPattern);
    EXPECT_EQ(surface.itemIndex("ProgStart"), 2);
    // Column 1 shows pattern 0, and -400 is shown with one decimal as "-40.0"; row 19 shows links,
    // where pattern 7's link 8 appears as "Prog End".
    EXPECT_EQ(editor.cell(1, 2), "-40.0");
    EXPECT_EQ(editor.cell(3, 19), "Pattern 3");
    EXPECT_EQ(editor.cell(8, 19), "Prog End");
}

TEST_F(ProgramFile, LoadedTimesShowAtMostFifteenHoursButKeepTheirValue) {
    chosenFile = folder / "long.txt";
    writeFile(*chosenFile, uniformFile(1000));
    editor.ReadFBtClick();
    EXPECT_EQ(program.execTime[0][0], 1000);
    // The time cell is capped for display while execTime keeps 1000, and all five buttons are
    // enabled again after the load.
    EXPECT_EQ(editor.cell(1, 3), "15:40");
    EXPECT_EQ(editor.cell(1, 2), "100.0");
    EXPECT_EQ(buttonsEnabled().size(), 5u);
}

TEST_F(ProgramFile, AFileThatCannotBeLoadedChangesNothing) {
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    std::string noLastSeparator = uniformFile(3);
    // Only the last number's "  \r\n" is removed, so the final number has no separator and the
    // count check fails.
    noLastSeparator.erase(noLastSeparator.size() - 4); // "3  \r\n" loses "  \r\n"
    std::string badToken = uniformFile(3);
    badToken.replace(badToken.find("3  ", 40), 1, "x");
    const Case cases[] = {
        {"last number without a separator", noLastSeparator, "Data length error !"},
        {"too many numbers", uniformFile(3) + "4\r\n", "Data length error !"},
        {"too few numbers", "1\r\n2  \r\n", "Data length error !"},
        {"not a number", badToken, "line 3"},
        {"a number beyond 32 bits", "99999999999 " + uniformFile(3), "line 1"},
        {"a fraction", uniformFile(3).replace(0, 1, "1.5"), "line 1"},
        {"too large", std::string(kMostFileBytes + 1, ' '), "64 KiB"},
    };
    // A filled table makes any change from a failed load visible against the copy taken before the
    // loop.
    fillSample();
    const ProgramData before = program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        chosenFile = folder / "bad.txt";
        writeFile(*chosenFile, c.text);
        editor.ReadFBtClick();
        // Each rejection must report exactly one message that names the cause.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.says), std::string::npos) << messages[0];
        EXPECT_EQ(program.setValue, before.setValue);
        EXPECT_EQ(program.execTime, before.execTime);
        EXPECT_EQ(program.maxStep, before.maxStep);
        EXPECT_EQ(surface.itemIndex("ProgStart"), 2);
        EXPECT_EQ(editor.cell(1, 2), "-40.0");
        EXPECT_EQ(buttonsEnabled().size(), 5u);
        EXPECT_FALSE(surface.visible("UpLoadBarP"));
    }
    messages.clear();
    chosenFile = folder / "missing.txt";
    editor.ReadFBtClick();
    // A file that does not exist gets its own message instead of a parse error.
    EXPECT_EQ(messages, (std::vector<std::string>{"File not exist, Can not open file !"}));
}

TEST_F(ProgramFile, OverwritingAsksFirstAndCancelLeavesTheFile) {
    chosenFile = folder / "old.txt";
    writeFile(*chosenFile, "keep me");
    confirmAnswer = false;
    editor.SaveFBtClick();
    // Cancelling the question must write nothing and report nothing.
    EXPECT_EQ(questions, (std::vector<std::string>{"Over write : old.txt"}));
    EXPECT_EQ(contents(*chosenFile), "keep me");
    EXPECT_TRUE(messages.empty());
    confirmAnswer = true;
    editor.SaveFBtClick();
    // ProgStart was never set in this test, so the saved first line is "0\r\n".
    EXPECT_EQ(contents(*chosenFile).substr(0, 3), "0\r\n");
}

TEST_F(ProgramFile, AFailedSaveKeepsTheOldFileAndSaysWhy) {
    chosenFile = folder / "old.txt";
    writeFile(*chosenFile, "keep me");
    // The system refuses to let the file grow past 100 bytes.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Ignoring SIGXFSZ makes the over-limit write fail with an error instead of killing the test
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    editor.SaveFBtClick();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Write to file failed: File too large");
    EXPECT_EQ(contents(*chosenFile), "keep me");
    // Only old.txt may remain, so no partial output is left in the folder.
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"old.txt"}));

    chosenFile = folder / "no-such-folder" / "p.txt";
    messages.clear();
    editor.SaveFBtClick();
    // A folder that does not exist makes the save fail, and the message carries the system's error
    // text.
    EXPECT_EQ(messages, (std::vector<std::string>{"Write to file failed: No such file or directory"}));
}

} // namespace
