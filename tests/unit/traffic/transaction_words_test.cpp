/*
 * Checks describe(), which turns a TrafficRecord into five display words: the direction, what the
 * transaction belonged to (scan step, edit, job, settings word or program word), the named
 * register range, the decoded values and the outcome. It also checks rawFrame, which renders a
 * frame for display. Each table case pairs a record with the exact words expected, covering
 * answers, exceptions, time-outs and every frame fault. A range shows its first and last names
 * joined by "..". A register with no name shows its address in place of the name, and its raw
 * value.
 */
#include "tests/unit/traffic/record_builder.h"
#include "traffic/transaction_words.h"

#include <gtest/gtest.h>

namespace qlx8::traffic {
namespace {

using modbus::FrameFault;
using modbus::TransactionOutcome;
using modbus::WriteKind;
using test::readRecord;
using test::writeRecord;
using namespace std::string_literals;

// The same transaction sent as one of the link's jobs rather than by the scan.
TrafficRecord asJob(TrafficRecord record) {
    // With job set, belongsTo reads "job" even though the record keeps its step (3 in job_read).
    record.job = true;
    return record;
}

struct WordsCase {
    // Becomes the generated test's name through the lambda at the end, so each name must be unique
    // and made only of letters, digits and underscores.
    const char* name;
    TrafficRecord record;
    std::string direction;
    std::string belongsTo;
    std::string registers;
    std::string values;
    std::string outcome;
};

// Empty fixture that exists only so the table can parameterize the test.
class TransactionWordsTest : public testing::TestWithParam<WordsCase> {};

TEST_P(TransactionWordsTest, TellsTheTransaction) {
    const WordsCase& c = GetParam();
    const TransactionWords words = describe(c.record);
    EXPECT_EQ(words.direction, c.direction);
    EXPECT_EQ(words.belongsTo, c.belongsTo);
    EXPECT_EQ(words.registers, c.registers);
    EXPECT_EQ(words.values, c.values);
    EXPECT_EQ(words.outcome, c.outcome);
}

// Worked values: in set_values the data bytes 00 FA are 250 and FF F6 are -10 as signed, shown as
// 25.0 and -1.0. The bytes 32 C8 are 13000, shown as range-hi1=1300.0, and ct-current 12 shows as
// 1.2. An exception read has no values, but an exception write still shows the value it sent.
// partial_time_out counts the five characters of ":0103". In other_echo the values come from the
// request (6, shown as 0.6), while the outcome names the echoed 5.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TransactionWordsTest,
    testing::Values(
        // Answers: names and scaled values from the register map and the parameter catalogue.
        WordsCase{"set_values",
                  readRecord(0x4708, 2, 42, TransactionOutcome::Answer, {1, 3, 4, 0x00, 0xFA, 0xFF, 0xF6}),
                  "read", "step 42", "0x4708 sv1..sv2", "sv1=25.0 sv2=-1.0", "answer"},
        WordsCase{"present_value_error",
                  readRecord(0x4700, 1, 0, TransactionOutcome::Answer, {1, 3, 2, 0x80, 0x02}), "read",
                  "step 0", "0x4700 pv1", "pv1=No sensor", "answer"},
        WordsCase{"items_and_alarm_entries",
                  readRecord(0x47A0, 1, 16, TransactionOutcome::Answer, {1, 3, 2, 0x00, 0x01}), "read",
                  "step 16", "0x47A0 input-type1", "input-type1=J Type", "answer"},
        WordsCase{"alarm_block_entry",
                  readRecord(0x4784, 1, 36, TransactionOutcome::Answer, {1, 3, 2, 0x01, 0x2C}), "read",
                  "step 36", "0x4784 alarm-hi5", "alarm-hi5=30.0", "answer"},
        WordsCase{"status_register",
                  readRecord(0x4826, 2, 4, TransactionOutcome::Answer, {1, 3, 4, 0, 12, 0, 5}), "read",
                  "step 4", "0x4826 ct-current1..ct-current2", "ct-current1=1.2 ct-current2=0.5", "answer"},
        WordsCase{"unnamed_register", readRecord(0x4811, 1, 49, TransactionOutcome::Answer, {1, 3, 2, 0, 7}),
                  "read", "step 49", "0x4811 0x4811", "0x4811=7", "answer"},
        WordsCase{"edit", writeRecord(0x1008, 250, WriteKind::Queued, TransactionOutcome::Answer), "write",
                  "edit", "0x1008 sv1", "sv1=25.0", "answer"},
        WordsCase{"settings_word",
                  writeRecord(0x4820, 0x1234, WriteKind::SettingsWord, TransactionOutcome::Answer), "write",
                  "settings word", "0x4820 settings-word", "settings-word=4660", "answer"},
        // Exceptions with the standard's meaning of the code.
        WordsCase{"exception_02", readRecord(0x4708, 8, 42, TransactionOutcome::Exception, {1, 0x83, 2}),
                  "read", "step 42", "0x4708 sv1..sv8", "", "exception 02 illegal data address"},
        WordsCase{"exception_04",
                  writeRecord(0x4811, 1, WriteKind::Queued, TransactionOutcome::Exception, {1, 0x86, 4}),
                  "write", "edit", "0x4811 0x4811", "0x4811=1", "exception 04 server device failure"},
        // Time-outs, with what came when it was not a whole frame.
        WordsCase{"time_out", readRecord(0x4700, 8, 0, TransactionOutcome::TimedOut), "read", "step 0",
                  "0x4700 pv1..pv8", "", "time-out"},
        WordsCase{"partial_time_out",
                  readRecord(0x4700, 8, 0, TransactionOutcome::TimedOut, {}, FrameFault::None, ":0103"),
                  "read", "step 0", "0x4700 pv1..pv8", "", "time-out, 5 bytes came"},
        // Bad frames: where the frame failed, with what it said where that is known.
        WordsCase{"lrc", readRecord(0x4700, 1, 0, TransactionOutcome::BadFrame, {}, FrameFault::LrcMismatch),
                  "read", "step 0", "0x4700 pv1", "", "bad frame: LRC mismatch"},
        WordsCase{"crc", readRecord(0x4700, 1, 0, TransactionOutcome::BadFrame, {}, FrameFault::CrcMismatch),
                  "read", "step 0", "0x4700 pv1", "", "bad frame: CRC mismatch"},
        WordsCase{
            "station",
            readRecord(0x4700, 1, 0, TransactionOutcome::BadFrame, {5, 3, 2, 0, 1}, FrameFault::WrongStation),
            "read", "step 0", "0x4700 pv1", "", "bad frame: wrong station 5"},
        WordsCase{"short",
                  readRecord(0x4700, 1, 0, TransactionOutcome::BadFrame, {}, FrameFault::ShortFrame,
                             "\x01\x03\x02"s),
                  "read", "step 0", "0x4700 pv1", "", "bad frame: short frame (3 bytes)"},
        WordsCase{"not_hex", readRecord(0x4700, 1, 0, TransactionOutcome::BadFrame, {}, FrameFault::NotHex),
                  "read", "step 0", "0x4700 pv1", "", "bad frame: not a hex digit"},
        WordsCase{
            "byte_count",
            readRecord(0x4700, 1, 0, TransactionOutcome::BadFrame, {1, 3, 8, 0, 1}, FrameFault::ByteCount),
            "read", "step 0", "0x4700 pv1", "", "bad frame: byte count 8 for 2 data bytes"},
        WordsCase{"other_function",
                  readRecord(0x4700, 1, 0, TransactionOutcome::BadFrame, {1, 6, 0x47, 0, 0, 1},
                             FrameFault::NotForRequest),
                  "read", "step 0", "0x4700 pv1", "", "bad frame: function 0x06 for 0x03"},
        WordsCase{"other_count",
                  readRecord(0x4700, 8, 0, TransactionOutcome::BadFrame, {1, 3, 2, 0, 1},
                             FrameFault::NotForRequest),
                  "read", "step 0", "0x4700 pv1..pv8", "", "bad frame: 1 register for 8"},
        WordsCase{"other_echo",
                  writeRecord(0x1008, 6, WriteKind::Queued, TransactionOutcome::BadFrame,
                              {1, 6, 0x10, 0x08, 0, 5}, FrameFault::NotForRequest),
                  "write", "edit", "0x1008 sv1", "sv1=0.6", "bad frame: echo 0x1008=5 for 0x1008=6"},
        WordsCase{"job_read",
                  asJob(readRecord(0x4710, 1, 3, TransactionOutcome::Answer, {1, 3, 2, 0x32, 0xC8})), "read",
                  "job", "0x4710 range-hi1", "range-hi1=1300.0", "answer"},
        WordsCase{"job_write", writeRecord(0x1010, 13000, WriteKind::Job, TransactionOutcome::Answer),
                  "write", "job", "0x1010 range-hi1", "range-hi1=1300.0", "answer"},
        WordsCase{"program_word",
                  writeRecord(0x4668, 3, WriteKind::ProgramWord, TransactionOutcome::TimedOut), "write",
                  "program word", "0x4668 0x4668", "0x4668=3", "time-out"}),
    [](const testing::TestParamInfo<WordsCase>& instance) { return std::string(instance.param.name); });

// ASCII frames keep printable text and escape CR, LF and non-printable bytes as \r, \n and
// uppercase \xHH. RTU frames become space-separated uppercase hex pairs, and an empty frame stays
// empty.
TEST(RawFrame, ShowsAsciiAsTextAndRtuAsHexBytes) {
    struct Case {
        std::string frame;
        modbus::Mode mode;
        std::string shown;
    };
    // The s suffix keeps the embedded NUL bytes, which a plain literal would cut off at \x00.
    const Case cases[] = {
        {":0103020140B9\r\n", modbus::Mode::Ascii, ":0103020140B9\\r\\n"},
        {":01\x00\xFF"s, modbus::Mode::Ascii, ":01\\x00\\xFF"},
        {"\x01\x03\x02\x01\x40\xB9\x84"s, modbus::Mode::Rtu, "01 03 02 01 40 B9 84"},
        {"", modbus::Mode::Rtu, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rawFrame(c.frame, c.mode), c.shown) << c.shown;
}

} // namespace
} // namespace qlx8::traffic
