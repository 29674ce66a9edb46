/*
 * Turns one complete request frame into its reply frame. handle() decodes the frame in the given
 * framing and drops it unless it is addressed to this station or is a broadcast. answer() then
 * acts on the register model for the two supported functions and builds the reply bytes, which
 * handle() encodes back in the same framing. Counters in stats_ record each outcome, and
 * std::nullopt means the controller stays silent.
 */
#include "sim/modbus_server.h"

#include "modbus/modbus_codes.h"
#include "sim/frame_format.h"

namespace qlx8::sim {

namespace {

constexpr auto kReadHoldingRegisters = static_cast<std::uint8_t>(modbus::FunctionCode::ReadHoldingRegisters);
constexpr auto kWriteSingleRegister = static_cast<std::uint8_t>(modbus::FunctionCode::WriteSingleRegister);
// Both functions carry exactly two 16-bit fields: start and count, or address and value.
constexpr std::size_t kRequestLength = 6;

// Big-endian field: bytes 0x01, 0x2C give 300.
std::uint16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Echoes the address and sets the exception bit on the function, so function 0x03 answers as 0x83
// followed by the code.
std::vector<std::uint8_t> exceptionReply(std::span<const std::uint8_t> request, modbus::ExceptionCode code) {
    return {request[0], static_cast<std::uint8_t>(request[1] | modbus::kExceptionBit),
            static_cast<std::uint8_t>(code)};
}

} // namespace

std::optional<modbus::Frame> ModbusServer::handle(std::string_view frame, modbus::Mode mode) {
    const auto request = decodeFrame(frame, mode);
    // A frame that fails decoding, or has no room for an address and a function, counts as
    // rejected.
    if (!request || request->size() < 2) {
        ++stats_.rejected;
        return std::nullopt;
    }
    const std::uint8_t address = (*request)[0];
    // The station address is read from the line settings on every call, so a write that changes it
    // applies from the next request.
    if (address != kBroadcastAddress && address != model_.lineSettings().stationAddress) {
        ++stats_.foreign;
        return std::nullopt;
    }
    ++stats_.requests;
    // A restarting controller hears nothing.
    if (model_.restarting())
        return std::nullopt;
    // A broadcast is only ever a write, and nobody answers it.
    if (address == kBroadcastAddress) {
        // A broadcast write still changes the model; any other broadcast function is dropped
        // without acting.
        if ((*request)[1] == kWriteSingleRegister)
            answer(*request);
        return std::nullopt;
    }
    const std::vector<std::uint8_t> reply = answer(*request);
    ++stats_.replies;
    // answer() always returns at least three bytes, so reply[1] exists.
    if ((reply[1] & modbus::kExceptionBit) != 0)
        ++stats_.exceptions;
    modbus::Frame encoded = encodeFrame(reply, mode);
    // The request's MBAP transaction id is copied into the reply so the client can pair them.
    if (mode == modbus::Mode::Tcp)
        modbus::stampTransactionId(encoded, modbus::mbapTransactionId(frame));
    // Bytes are counted only for requests that got a reply.
    stats_.requestBytes += frame.size();
    stats_.replyBytes += encoded.size();
    return encoded;
}

std::vector<std::uint8_t> ModbusServer::answer(std::span<const std::uint8_t> request) {
    const std::uint8_t function = request[1];
    // The function is checked before the length, so an unknown function of any length gets
    // IllegalFunction.
    if (function != kReadHoldingRegisters && function != kWriteSingleRegister)
        return exceptionReply(request, modbus::ExceptionCode::IllegalFunction);
    if (request.size() != kRequestLength)
        return exceptionReply(request, modbus::ExceptionCode::IllegalDataValue);

    if (function == kWriteSingleRegister) {
        if (const auto error = model_.write(wordAt(request, 2), wordAt(request, 4)))
            return exceptionReply(request, *error);
        // A successful single-register write echoes the whole request as its reply.
        return {request.begin(), request.end()};
    }
    const ReadResult result = model_.read(wordAt(request, 2), wordAt(request, 4));
    if (result.error)
        return exceptionReply(request, *result.error);
    // The byte count is twice the register count, so 3 registers give 6, followed by each value
    // high byte first.
    std::vector<std::uint8_t> reply{request[0], function,
                                    static_cast<std::uint8_t>(result.values.size() * 2)};
    for (const std::uint16_t value : result.values) {
        reply.push_back(static_cast<std::uint8_t>(value >> 8));
        reply.push_back(static_cast<std::uint8_t>(value & 0xFFu));
    }
    return reply;
}

} // namespace qlx8::sim
