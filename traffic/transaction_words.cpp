/*
 * Turns a record into the monitor's words. describe fills each column from small helpers, and
 * outcomeText explains the outcome and, for a bad frame, the fault. rawFrame shows a frame as hex
 * bytes, or as ASCII text with control characters escaped. A read's values come from the answer's
 * message after the address, function code and byte count, two bytes per register, high byte
 * first.
 */
#include "traffic/transaction_words.h"

#include "modbus/modbus_codes.h"
#include "modbus/sync_client.h"
#include "traffic/register_names.h"

#include <cstdio>
#include <ctime>

namespace qlx8::traffic {

namespace {

constexpr std::size_t kReadDataStart = 3; // address, function code, byte count

std::string hexByte(std::uint8_t value) {
    return "0x" + modbus::byteToHex(value);
}

std::string hexWord(std::uint16_t value) {
    // The high byte gets the "0x" prefix and the low byte is appended, so 0x1234 reads "0x12" then
    // "34".
    return hexByte(static_cast<std::uint8_t>(value >> 8)) + modbus::byteToHex(value);
}

std::string wallTime(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    // localtime_r is the POSIX reentrant form; only the local time of day is shown.
    localtime_r(&seconds, &local);
    char text[16];
    // Milliseconds within the second. A time before 1970 gives a negative remainder, which is
    // lifted by 1000 below.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    // "HH:MM:SS.mmm" takes 12 characters plus the terminator, within the 16-byte buffer.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis < 0 ? millis + 1000 : millis));
    return text;
}

std::string belongsTo(const TrafficRecord& record) {
    if (!record.write)
        return record.job ? "job" : "step " + std::to_string(record.step);
    switch (*record.write) {
    case modbus::WriteKind::Queued:
        return "edit";
    case modbus::WriteKind::SettingsWord:
        return "settings word";
    case modbus::WriteKind::PairFirst:
        return "pair, first";
    case modbus::WriteKind::PairSecond:
        return "pair, second";
    case modbus::WriteKind::TuneUnlock:
        return "tune key";
    case modbus::WriteKind::ProgramWord:
        return "program word";
    case modbus::WriteKind::Job:
        return "job";
    }
    // A write kind not listed above shows as "write".
    return "write";
}

bool isRead(const TrafficRecord& record) {
    // Only Read Holding Registers counts as a read; every other function is shown as a write.
    return record.request.function == modbus::FunctionCode::ReadHoldingRegisters;
}

std::string registersOf(const TrafficRecord& record) {
    const std::uint16_t first = record.request.registerAddress;
    std::string text = hexWord(first) + " " + registerName(first);
    // A read of several registers shows a range: first 0x0010 and count 3 name 0x0010 through
    // 0x0012. For a write, countOrValue is the value written, so one register is shown.
    if (isRead(record) && record.request.countOrValue > 1)
        text += ".." + registerName(static_cast<std::uint16_t>(first + record.request.countOrValue - 1));
    return text;
}

std::string named(std::uint16_t address, std::uint16_t word) {
    const NamedWord shown = nameWord(address, word);
    return shown.name + "=" + shown.value;
}

std::string valuesOf(const TrafficRecord& record) {
    const std::uint16_t first = record.request.registerAddress;
    if (!isRead(record))
        return named(first, record.request.countOrValue);
    if (record.outcome != modbus::TransactionOutcome::Answer)
        return {};
    std::string text;
    // Requiring at + 1 below the size keeps both bytes in range, and a lone trailing byte is
    // skipped. Example: a 7-byte message gives words from bytes 3-4 and 5-6 for registers first
    // and first + 1.
    for (std::size_t at = kReadDataStart; at + 1 < record.message.size(); at += 2) {
        const auto address = static_cast<std::uint16_t>(first + (at - kReadDataStart) / 2);
        const auto word = static_cast<std::uint16_t>(record.message[at] << 8 | record.message[at + 1]);
        text += (text.empty() ? "" : " ") + named(address, word);
    }
    return text;
}

std::string roundTripOf(std::chrono::microseconds roundTrip) {
    char text[24];
    // Microseconds to milliseconds with one decimal: 12345 µs shows as "12.3 ms".
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(roundTrip.count()) / 1000.0);
    return text;
}

// Why a well-formed frame is not the answer to the request: its function, its register count or
// its echo differ.
std::string notForRequest(const TrafficRecord& record) {
    const auto& m = record.message;
    const auto asked = static_cast<std::uint8_t>(record.request.function);
    if (m.size() < 2)
        return "not the answer to the request";
    // The asked function with the exception bit set marks an exception frame.
    if (m[1] == (asked | modbus::kExceptionBit))
        return "exception frame of " + std::to_string(m.size()) + " bytes";
    if (m[1] != asked)
        return "function " + hexByte(m[1]) + " for " + hexByte(asked);
    if (isRead(record)) {
        // A read answer's register count is its byte count halved: byte count 6 for a request of 2
        // gives "3 registers for 2".
        const int count = m.size() > 2 ? m[2] / 2 : 0;
        return std::to_string(count) + (count == 1 ? " register for " : " registers for ") +
               std::to_string(record.request.countOrValue);
    }
    // A write answer echoes six bytes: address, function, register and value. Only a six-byte echo
    // is compared field by field.
    if (m.size() != 6)
        return "echo of " + std::to_string(m.size()) + " bytes";
    return "echo " + hexWord(static_cast<std::uint16_t>(m[2] << 8 | m[3])) + "=" +
           std::to_string(m[4] << 8 | m[5]) + " for " + hexWord(record.request.registerAddress) + "=" +
           std::to_string(record.request.countOrValue);
}

std::string faultText(const TrafficRecord& record) {
    using modbus::FrameFault;
    switch (record.fault) {
    case FrameFault::None:
        // A bad frame without a recorded fault still reads "rejected".
        return "rejected";
    case FrameFault::ShortFrame:
        return "short frame (" + std::to_string(record.received.size()) + " bytes)";
    case FrameFault::NoStart:
        return "no \":\" at the start";
    case FrameFault::NoLineEnd:
        return "no CR LF at the end";
    case FrameFault::OddDigits:
        return "odd number of hex digits";
    case FrameFault::NotHex:
        return "not a hex digit";
    case FrameFault::LrcMismatch:
        return "LRC mismatch";
    case FrameFault::CrcMismatch:
        return "CRC mismatch";
    case FrameFault::WrongStation:
        return "wrong station " +
               (record.message.empty() ? std::string("?") : std::to_string(record.message[0]));
    case FrameFault::ByteCount:
        return "byte count " +
               (record.message.size() > 2 ? std::to_string(record.message[2]) : std::string("?")) + " for " +
               std::to_string(record.message.size() > 3 ? record.message.size() - 3 : 0) + " data bytes";
    case FrameFault::TooLong:
        return "frame too long (" + std::to_string(record.received.size()) + " bytes)";
    case FrameFault::NotForRequest:
        return notForRequest(record);
    case FrameFault::BadHeader:
        return "bad MBAP header";
    }
    return "rejected";
}

std::string outcomeOnly(const TrafficRecord& record) {
    switch (record.outcome) {
    case modbus::TransactionOutcome::Answer:
        return "answer";
    case modbus::TransactionOutcome::Exception: {
        // The exception code is the third message byte, or 0 when the message is shorter.
        const std::uint8_t code = record.message.size() > 2 ? record.message[2] : 0;
        return "exception " + modbus::byteToHex(code) + " " + std::string(modbus::exceptionMeaning(code));
    }
    case modbus::TransactionOutcome::TimedOut:
        // A time-out after a partial answer says how many bytes did arrive.
        return record.received.empty()
                   ? "time-out"
                   : "time-out, " + std::to_string(record.received.size()) + " bytes came";
    case modbus::TransactionOutcome::BadFrame:
        return "bad frame: " + faultText(record);
    }
    return {};
}

} // namespace

std::string outcomeText(const TrafficRecord& record) {
    const std::string text = outcomeOnly(record);
    return record.echoRemoved ? text + " (the adapter's echo taken out)" : text;
}

std::string rawFrame(const modbus::Frame& frame, modbus::Mode mode) {
    std::string text;
    // RTU and TCP frames are binary: each byte is shown as two hex digits, separated by spaces.
    if (mode != modbus::Mode::Ascii) {
        for (const char c : frame)
            text += (text.empty() ? "" : " ") + modbus::byteToHex(static_cast<std::uint8_t>(c));
        return text;
    }
    for (const char c : frame) {
        const auto byte = static_cast<std::uint8_t>(c);
        // In ASCII mode, CR and LF show as \r and \n, other unprintable bytes as \x and two hex
        // digits, and printable characters as they are.
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (byte < 0x20 || byte >= 0x7F)
            text += "\\x" + modbus::byteToHex(byte);
        else
            text += c;
    }
    return text;
}

TransactionWords describe(const TrafficRecord& record) {
    return {
        wallTime(record.sentAt), isRead(record) ? "read" : "write", belongsTo(record),  registersOf(record),
        valuesOf(record),        roundTripOf(record.roundTrip),     outcomeText(record)};
}

} // namespace qlx8::traffic
