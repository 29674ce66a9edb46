/*
 * Checks the backup file format by formatting one sample backup, sometimes editing the text, and
 * parsing it back. It covers the refusal of damaged or foreign text with the file name and line,
 * the naming of per-station backup files, the word-exact storage of program blocks and the unique
 * naming of journals. sample() is the shared input, so its parameter order fixes the text lines
 * that the error cases expect.
 */
#include "backup/backup_file.h"
#include "backup/file_error.h"
#include "backup/journal.h"
#include "backup/program_compare.h"
#include "backup/station_backup_name.h"
#include "modbus/request_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qlx8::backup {
namespace {

Backup sample() {
    Backup backup;
    backup.firmware = "2.20";
    backup.date = "2026-12-12T16:50:00Z";
    backup.channels = 4;
    // Each entry is a reference (catalogue entry, channel), the stored word and a line that
    // parseBackup fills in. The word 0xFF83 of range-lo is expected as the text "-12.5" below, and
    // 13 on alarm1-mode of channel 3 as the CT alarm text.
    backup.parameters = {
        {{device::findParameter("unit"), 0}, 1, 0},
        {{device::findParameter("input-type"), 2}, 11, 0},
        {{device::findParameter("range-lo"), 1}, 0xFF83, 0},
        {{device::findParameter("alarm1-mode"), 3}, 13, 0},
        {{device::findParameter("alarm2-mode"), 3}, 3, 0},
    };
    backup.program.emplace();
    backup.program->setValue[2][3] = -12;
    backup.program->execTime[7][7] = 959;
    backup.program->linkPattern[1] = 9;
    return backup;
}

TEST(BackupFile, ReadsBackWhatItWrote) {
    const Backup written = sample();
    const std::string text = formatBackup(written);
    const Backup read = parseBackup(text, "b.json");
    EXPECT_EQ(read.channels, 4);
    EXPECT_EQ(read.firmware, "2.20");
    ASSERT_EQ(read.parameters.size(), written.parameters.size());
    for (std::size_t i = 0; i < read.parameters.size(); ++i) {
        EXPECT_EQ(read.parameters[i].ref, written.parameters[i].ref);
        EXPECT_EQ(read.parameters[i].word, written.parameters[i].word) << read.parameters[i].ref.label();
        EXPECT_EQ(read.parameters[i].line, 9 + static_cast<int>(i)) << "one parameter a line";
    }
    ASSERT_TRUE(read.program);
    EXPECT_EQ(read.program->setValue[2][3], -12);
    EXPECT_EQ(read.program->execTime[7][7], 959);
    EXPECT_EQ(read.program->linkPattern[1], 9);
    // Values are written as text, not raw words, one compact object per parameter.
    EXPECT_NE(text.find(R"({"name":"range-lo","channel":1,"value":"-12.5"})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("value":"CT Upper/Lower Limit")"), std::string::npos)
        << "alarm 1 of channel 3 may be a CT alarm";
}

// A backup records the station it was read from; a file written before that reads as one of no
// known station.
TEST(BackupFile, TheStationIsRecordedAndOlderFilesHaveNone) {
    Backup written = sample();
    // Formatting without a station writes no station key, and parsing such a file gives nullopt
    // rather than some default address.
    EXPECT_EQ(parseBackup(formatBackup(written), "old.json").station, std::nullopt);
    written.station = 247;
    const std::string text = formatBackup(written);
    // The station key follows channels directly in the header, indented two spaces. The station
    // refusal cases below insert their lines at that same place.
    EXPECT_NE(text.find("  \"channels\": 4,\n  \"station\": 247,\n"), std::string::npos) << text;
    const Backup read = parseBackup(text, "b.json");
    EXPECT_EQ(read.station, 247);
    EXPECT_EQ(read.parameters.size(), written.parameters.size());
}

// A station's backup in a folder of a line's backups: its address, and a name that stays one part
// of one file name in that folder.
TEST(StationBackupName, NamesTheStationAndKeepsTheNameInsideTheFolder) {
    // Station numbers are padded to three digits. Each '.', '/', space and newline in these names
    // becomes one '_', so "../../etc/passwd" cannot leave the folder, and an empty name adds no
    // suffix at all.
    const struct {
        int station;
        const char* name;
        const char* file;
    } names[] = {
        {5, "", "station-005.json"},
        {247, "Oven_2", "station-247-Oven_2.json"},
        {17, "../../etc/passwd", "station-017-______etc_passwd.json"},
        {1, "Zone A.1\n", "station-001-Zone_A_1_.json"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(stationBackupName(n.station, n.name), n.file) << n.name;
        // Every generated name must also be recognised as that station's file, so a later search
        // finds what was written.
        EXPECT_TRUE(isStationBackupName(n.file, n.station)) << n.file;
    }
    // A name of 300 characters is cut to its first 64.
    EXPECT_EQ(stationBackupName(9, std::string(300, 'x')), "station-009-" + std::string(64, 'x') + ".json");
    // Recognition needs exactly three digits, the right station, a non-empty name after a second
    // dash, a final .json and nothing before "station".
    for (const char* other : {"station-05.json", "station-0050.json", "station-005-.json",
                              "station-005.json.tmp", "station-015.json", "xstation-005.json"})
        EXPECT_FALSE(isStationBackupName(other, 5)) << other;
}

// Each case edits one snippet of the good text and expects a FileError whose message starts with
// "b.json:LINE:" and holds the reason.
TEST(BackupFile, DamagedOrForeignFilesAreRefusedWithTheirLine) {
    const std::string good = formatBackup(sample());
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        // Only the first occurrence of from is changed, so each snippet must be unique enough to
        // land on the intended line.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), 0, "not valid JSON"},
        {"not ours", R"({"format": "other"})", 1, "not a qlx8ctl backup"},
        {"empty", "", 1, "not valid JSON"},
        {"number too large", replaced("\"channels\": 4", "\"channels\": 1E400"), 7, "a number too large"},
        {"later version", replaced("\"version\": 1", "\"version\": 2"), 3, "version 2"},
        {"mistyped name", replaced("\"input-type\"", "\"input-typ\""), 10,
         "no parameter named \"input-typ\""},
        {"channel the model lacks", replaced("\"channel\":2", "\"channel\":6"), 10,
         "does not exist on a 4-channel"},
        {"out of range", replaced("\"-12.5\"", "\"-4000.0\""), 11, "range-lo"},
        {"live state", replaced("\"range-lo\"", "\"run-mode\""), 11, "live state"},
        {"duplicate",
         replaced(R"("alarm2-mode","channel":3,"value":"Lower Limit")",
                  R"("range-lo","channel":1,"value":"-12.5")"),
         13, "listed twice"},
        {"CT alarm on alarm 2", replaced("\"Lower Limit\"", "\"CT Upper/Lower Limit\""), 13, "alarm2-mode"},
        {"program link", replaced("\"link-pattern\":9", "\"link-pattern\":10"), 17, "link-pattern"},
        {"program steps", replaced("\"exec-time\":[0,0,0,0,0,0,0,959]", "\"exec-time\":[0]"), 23, "8 steps"},
        {"header key twice", replaced("\"channels\": 4", "\"channels\": 4,\n  \"channels\": 8"), 8,
         "the key \"channels\" stands twice"},
        {"parameter key twice", replaced("\"channel\":2,", "\"channel\":2,\"channel\":3,"), 10,
         "the key \"channel\" stands twice"},
        {"station zero", replaced("\"channels\": 4", "\"channels\": 4,\n  \"station\": 0"), 8,
         "station must be a whole number 1 to 247"},
        {"station as text", replaced("\"channels\": 4", "\"channels\": 4,\n  \"station\": \"5\""), 8,
         "station must be"},
        {"station too high", replaced("\"channels\": 4", "\"channels\": 4,\n  \"station\": 248"), 8,
         "station must be"},
        {"control characters", replaced("\"input-type\"", "\"input\\u001b]0;owned\\u0007\""), 10,
         "no parameter named \"input\\x1b]0;owned\\x07\""},
    };
    for (const Case& c : cases) {
        try {
            parseBackup(c.text, "b.json");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const FileError& error) {
            const std::string message = error.what();
            if (c.line != 0) {
                // rfind from position 0 matches only at the start, so the file name and line must
                // lead the message.
                EXPECT_EQ(message.rfind("b.json:" + std::to_string(c.line) + ":", 0), 0u)
                    << c.name << ": " << message;
            }
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
            // The three-argument constructor keeps the NUL in the set. The control-character case
            // shows that escape and bell bytes from a file appear as \x1b and \x07 and never reach
            // the message raw.
            EXPECT_EQ(message.find_first_of(std::string("\x1b\x07\0", 3)), std::string::npos) << c.name;
        }
    }
}

// What qlx8ctl reads of the program is written back word for word: set values are signed words,
// every other entry an unsigned word, and a backup keeps execute times of 0x8000 and more.
TEST(ProgramWords, ReadBlocksKeepEveryWordForTheUploadAndTheBackup) {
    // Every program block is filled with 0x9C40, that is 40000. Set values read it as signed,
    // 40000 - 65536 = -25536, while execute times and max steps keep 40000.
    model::ProgramData read;
    for (const ProgramBlock& block : programBlocks(64))
        storeProgramWords(read, block,
                          std::vector<std::uint16_t>(static_cast<std::size_t>(block.count), 0x9C40));
    EXPECT_EQ(read.setValue[0][0], -25536);
    EXPECT_EQ(read.execTime[7][7], 40000);
    EXPECT_EQ(read.maxStep[0], 40000);
    // programWordAt gives back the word to upload for each position; 0x9C40 at every position
    // shows no field lost a bit.
    for (int position = 0; position < modbus::kProgramWordCount; ++position)
        EXPECT_EQ(modbus::programWordAt(position, read)->value, 0x9C40) << position;

    Backup backup = sample();
    // Execute times of 40000, above 0x8000, must survive formatting and parsing unchanged.
    backup.program->execTime = read.execTime;
    const Backup parsed = parseBackup(formatBackup(backup), "b.json");
    ASSERT_TRUE(parsed.program);
    EXPECT_EQ(parsed.program->execTime, read.execTime);
}

// Two restores in the same second keep two journals: the second never replaces the first.
TEST(Journal, ANewJournalNeverReplacesAnother) {
    namespace fs = std::filesystem;
    // mkdtemp fills in the XXXXXX in place and creates the folder, so each run starts with an
    // empty folder of its own.
    std::string pattern = (fs::temp_directory_path() / "qlx8-journal-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const device::CatalogueEntry& sv = *device::findParameter("sv");
    const auto journalWith = [&](std::uint16_t word) {
        const ParameterValue replaced{{&sv, 1}, *device::addressOf(sv, 1, 4), word};
        // The journal holds the one replaced parameter, sv of channel 1 at its address on a
        // 4-channel model, with firmware word 0x0220, which reads back as "2.20". The fixed date
        // makes both journals want the same name.
        Backup journal = journalOf(4, 0x0220, {&replaced, 1}, std::nullopt);
        journal.date = "2026-12-12T16:50:00Z";
        return journal;
    };
    const fs::path first = writeNewJournal(journalWith(100), folder, "qlx8ctl-journal");
    const fs::path second = writeNewJournal(journalWith(200), folder, "qlx8ctl-journal");
    EXPECT_EQ(first, folder / "qlx8ctl-journal-20261212T165000Z.json");
    // The second write finds the first name taken and adds "-2" instead of replacing it.
    EXPECT_EQ(second, folder / "qlx8ctl-journal-20261212T165000Z-2.json");
    for (const auto& [file, word] : {std::pair{first, 100}, std::pair{second, 200}}) {
        const Backup read = parseBackup(readTextFile(file), file.string());
        EXPECT_EQ(read.kind, "journal");
        EXPECT_EQ(read.firmware, "2.20");
        ASSERT_EQ(read.parameters.size(), 1u);
        EXPECT_EQ(read.parameters[0].word, word) << file;
    }
    // Exactly two entries: no temporary file is left beside the journals.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    fs::remove_all(folder);
}

} // namespace
} // namespace qlx8::backup
