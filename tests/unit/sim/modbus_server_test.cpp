/*
 * Checks ModbusServer, which takes one request frame and its framing and returns an optional reply
 * computed from a RegisterModel, in ASCII, RTU and Modbus TCP. Reads return register values,
 * writes are applied and echoed, and errors become exception replies. Corrupt frames, other
 * stations and broadcasts get no reply and are tallied in stats(). A final test pushes random line
 * bytes through a RequestAssembler into the server.
 */
#include "sim/modbus_server.h"
#include "sim/register_table.h"
#include "sim/request_assembler.h"
#include "sim_frames.h"

#include <gtest/gtest.h>

#include <random>

namespace qlx8::sim {
namespace {

using modbus::Mode;
using testing::readRequest;
using testing::requestFrame;
using testing::writeRequest;

// Parameterised over framing, so each TEST_P runs once for every mode listed in
// INSTANTIATE_TEST_SUITE_P.
class ModbusServerTest : public ::testing::TestWithParam<Mode> {
protected:
    Mode mode() const { return GetParam(); }
    RegisterModel model_{ModelConfig{}};
    ModbusServer server_{model_};
};

TEST_P(ModbusServerTest, AnswersAReadWithTheRegisterValues) {
    const auto reply = server_.handle(readRequest(1, reg::kSetValue, 8, mode()), mode());
    ASSERT_TRUE(reply);
    const modbus::Response response = modbus::validateResponse(*reply, mode(), 1);
    ASSERT_TRUE(response.valid);
    EXPECT_EQ(response.function(), 0x03);
    // Byte 2 is the byte count: 8 registers at 2 bytes each give 16.
    EXPECT_EQ(response.bytes[2], 16);
    EXPECT_EQ(response.registerValues, model_.read(reg::kSetValue, 8).values);
}

TEST_P(ModbusServerTest, EchoesAWriteAfterApplyingIt) {
    const std::string request = writeRequest(1, 0x100A, 0xFFF6, mode());
    // The write to 0x100A is echoed unchanged and reads back at 0x470A, 0x3700 higher.
    EXPECT_EQ(server_.handle(request, mode()), request);
    EXPECT_EQ(model_.read(0x470A, 1).values.front(), 0xFFF6);
}

TEST_P(ModbusServerTest, AnswersExceptions) {
    struct Case {
        const char* name;
        std::string request;
        std::uint8_t function;
        std::uint8_t code;
    };
    // Each expected reply is the station, the function code plus 0x80 (0x03 gives 0x83, 0x06 gives
    // 0x86) and an exception code. The code is 01 for functions 16 and 04, 02 for the unserved and
    // read-only addresses, and 03 for counts of 0 or 126 and the short frame.
    const Case cases[] = {
        {"function 16", requestFrame({1, 0x10, 0x47, 0x08, 0x00, 0x01, 0x02, 0x00, 0x01}, mode()), 0x90,
         0x01},
        {"function 04", requestFrame({1, 0x04, 0x47, 0x00, 0x00, 0x01}, mode()), 0x84, 0x01},
        {"unserved address", readRequest(1, 0x0100, 1, mode()), 0x83, 0x02},
        {"partly unserved", readRequest(1, 0x47EC, 8, mode()), 0x83, 0x02},
        {"count 0", readRequest(1, 0x4700, 0, mode()), 0x83, 0x03},
        {"count 126", readRequest(1, 0x4700, 126, mode()), 0x83, 0x03},
        {"short read", requestFrame({1, 0x03, 0x47, 0x00, 0x00}, mode()), 0x83, 0x03},
        {"write to a read-only register", writeRequest(1, 0x4700, 5, mode()), 0x86, 0x02},
    };
    for (const auto& c : cases) {
        const auto reply = server_.handle(c.request, mode());
        ASSERT_TRUE(reply) << c.name;
        const modbus::Response response = modbus::validateResponse(*reply, mode(), 1);
        ASSERT_TRUE(response.valid) << c.name;
        EXPECT_EQ(response.bytes, (std::vector<std::uint8_t>{1, c.function, c.code})) << c.name;
    }
    // Every case adds one to stats().exceptions, so the total equals the number of cases.
    EXPECT_EQ(server_.stats().exceptions, std::size(cases));
}

TEST_P(ModbusServerTest, StaysSilentForBadFramesOtherStationsAndBroadcasts) {
    std::string corrupted = readRequest(1, 0x4700, 8, mode());
    // Flipping the low bit of byte 3 spoils the frame in each framing; it must be counted as
    // rejected, not answered.
    corrupted[3] ^= 0x01;
    EXPECT_FALSE(server_.handle(corrupted, mode()));
    EXPECT_FALSE(server_.handle(readRequest(2, 0x4700, 8, mode()), mode()));
    // Station 0 is the Modbus broadcast address: the write is applied but never answered, and it
    // counts as neither rejected nor foreign.
    EXPECT_FALSE(server_.handle(writeRequest(0, 0x1008, 432, mode()), mode()));
    EXPECT_EQ(model_.read(reg::kSetValue, 1).values.front(), 432) << "a broadcast write is applied";
    EXPECT_EQ(server_.stats().rejected, 1u);
    EXPECT_EQ(server_.stats().foreign, 1u);
    EXPECT_EQ(server_.stats().replies, 0u);
}

TEST_P(ModbusServerTest, NewLineSettingsApplyAfterTheEcho) {
    const Mode other = mode() == Mode::Ascii ? Mode::Rtu : Mode::Ascii;
    // For a switch to RTU the word is 5*256 + 0x20 + 2 + 1 = 0x0523, and for ASCII 0x0521.
    // Afterwards station 1 in the new framing is ignored and station 5 answers.
    const std::uint16_t word = static_cast<std::uint16_t>(5 * 256 + 0x20 + (other == Mode::Rtu ? 2 : 0) + 1);
    const std::string request = writeRequest(1, reg::kSettingsWord, word, mode());
    EXPECT_EQ(server_.handle(request, mode()), request) << "echoed in the old framing";
    // The old station in the new framing goes unanswered, so the new settings took effect only
    // after the echo.
    EXPECT_FALSE(server_.handle(readRequest(1, 0x4700, 1, other), other));
    const auto reply = server_.handle(readRequest(5, 0x4700, 1, other), other);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(modbus::validateResponse(*reply, other, 5).valid);
}

INSTANTIATE_TEST_SUITE_P(EveryFraming, ModbusServerTest, ::testing::Values(Mode::Ascii, Mode::Rtu, Mode::Tcp),
                         [](const auto& instance) {
                             // Each instance is named after its framing, for example
                             // EveryFraming/ModbusServerTest.AnswersExceptions/Rtu.
                             return instance.param == Mode::Ascii ? "Ascii"
                                    : instance.param == Mode::Rtu ? "Rtu"
                                                                  : "Tcp";
                         });

TEST(ModbusServer, AModbusTcpReplyCarriesItsRequestsTransactionId) {
    RegisterModel model{ModelConfig{}};
    ModbusServer server{model};
    const auto reply = server.handle(readRequest(1, 0x4700, 2, Mode::Tcp), Mode::Tcp);
    ASSERT_TRUE(reply);
    // The transaction id in the reply's MBAP header must be the testing::kTransactionId placed in
    // the request.
    EXPECT_EQ(modbus::mbapTransactionId(*reply), testing::kTransactionId);
    EXPECT_TRUE(modbus::validateResponse(*reply, Mode::Tcp, 1).valid);
}

TEST(ModbusServer, AsciiReplyMatchesTheHandComputedFrame) {
    ModelConfig config;
    // Fixing the firmware version to 0x0140 gives a known register value, so the whole frame can
    // be written out by hand.
    config.firmwareVersion = 0x0140;
    RegisterModel model{config};
    ModbusServer server{model};
    // 01 03 02 01 40: sum 0x47, LRC 0xB9.
    EXPECT_EQ(server.handle(readRequest(1, reg::kFirmwareVersion, 1, Mode::Ascii), Mode::Ascii),
              ":0103020140B9\r\n");
}

} // namespace
} // namespace qlx8::sim

namespace qlx8::sim {
namespace {

// Line garbage of any shape must never crash the receiver or the handler, nor draw a reply to
// anything but a well-formed request.
TEST(ModbusServer, RandomLineBytesAreHandledSafely) {
    // The fixed seed makes the 2000 random rounds the same on every run.
    std::mt19937 random(12345);
    for (const modbus::Mode mode : {modbus::Mode::Ascii, modbus::Mode::Rtu}) {
        RegisterModel model{ModelConfig{}};
        ModbusServer server{model};
        RequestAssembler assembler{mode};
        // Hex digits, frame delimiters and raw bytes mix near-valid input for both receivers with
        // plain junk.
        const std::string alphabet = ":0123456789ABCDEFabcdef\r\n\x01\x03\x06\x80\xFF";
        for (int round = 0; round < 2000; ++round) {
            std::string bytes(std::uniform_int_distribution<std::size_t>(0, 40)(random), '\0');
            for (char& byte : bytes)
                byte = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
            auto frames = assembler.feed(bytes);
            // silence() flushes what the assembler holds, as if the line went quiet, so no partial
            // frame is left in front of the valid request that follows.
            if (const auto rest = assembler.silence())
                frames.push_back(*rest);
            for (const std::string& frame : frames) {
                if (const auto reply = server.handle(frame, mode)) {
                    // Any reply the server gives to garbage must still be a valid frame from
                    // station 1.
                    EXPECT_TRUE(modbus::validateResponse(*reply, mode, 1).valid);
                }
            }
            // The receiver is not wedged by what came before.
            const std::string request = testing::readRequest(1, reg::kSetValue, 2, mode);
            // After the garbage and the silence, the valid request must come out as exactly one
            // frame, and the server must answer it.
            const auto next = assembler.feed(request);
            ASSERT_EQ(next.size(), 1u);
            EXPECT_TRUE(server.handle(next.front(), mode));
        }
        // Some garbage frames must have reached the server and been rejected, showing that the
        // bytes were assembled and checked.
        EXPECT_GT(server.stats().rejected, 0u);
    }
}

} // namespace
} // namespace qlx8::sim
