#pragma once

#include "modbus/frame_codec.h"
#include "modbus/modbus_codes.h"
#include "model/program_data.h"

#include <cstdint>
#include <optional>

namespace qlx8::modbus {

// What a request asks for: the register and, for a read, the count or, for a write, the value.
struct Request {
    FunctionCode function = FunctionCode::ReadHoldingRegisters;
    std::uint16_t registerAddress = 0;
    std::uint16_t countOrValue = 0;
};

// The frame of a request from station `stationAddress` (1..247): composed as ASCII text
// (":" body LRC CR LF, upper-case hex) and converted to RTU bytes in RTU mode, or to an MBAP frame
// with transaction id 0 in TCP mode (the line discipline stamps each request's own as it sends it).
Frame buildRequest(const Request& request, std::uint8_t stationAddress, Mode mode);

// Function 03 for `count` registers from `registerAddress`.
Frame buildReadRequest(std::uint8_t stationAddress, std::uint16_t registerAddress, std::uint8_t count,
                       Mode mode);

// Function 06 of one 16-bit word; negative quantities are passed as their two's complement.
Frame buildWriteRequest(std::uint8_t stationAddress, std::uint16_t registerAddress, std::uint16_t value,
                        Mode mode);

// The program upload writes registers 0x4668 to 0x46FF, one word per position.
inline constexpr int kProgramWordCount = 152;
inline constexpr std::uint16_t kProgramUploadBase = 0x4668;

struct ProgramWord {
    std::uint16_t registerAddress = 0;
    std::uint16_t value = 0;
};

// Register and word of upload position 0..151, or nothing past the end. Positions 0..23 send the
// pattern settings; from 24 on, even registers send set values and odd ones execute times.
// Set values go as 16-bit two's complement (a negative entry as entry + 65536). An entry that
// its word cannot carry is never sent in part: nothing (an upload checks its table first with
// model::firstEntryNotSendable).
std::optional<ProgramWord> programWordAt(int position, const model::ProgramData& program);

// The upload position that sends entry `index` of `table` (the index below its entryCount).
int programPositionOf(model::ProgramTable table, std::size_t index);

} // namespace qlx8::modbus
