/*
 * Builds Modbus request frames by always composing the ASCII form first and deriving the RTU or
 * TCP framing from it. It also maps each position of a ramp/soak program upload to a register and
 * word. The pattern settings come first, one per register. After them, each entry's set value and
 * execute time share a register pair, and programPositionOf inverts that mapping.
 */
#include "modbus/request_builder.h"

namespace qlx8::modbus {

namespace {

using model::ProgramTable;

constexpr int kPatternSettingsWords = static_cast<int>(entryCount(ProgramTable::PatternSettings));

std::string wordToHex(std::uint16_t word) {
    // High byte first, as Modbus sends a word, so 0x4668 becomes "4668".
    return byteToHex(word >> 8) + byteToHex(word & 0xFF);
}

} // namespace

Frame buildRequest(const Request& request, std::uint8_t stationAddress, Mode mode) {
    std::string text = ":" + byteToHex(stationAddress) + byteToHex(static_cast<int>(request.function)) +
                       wordToHex(request.registerAddress) + wordToHex(request.countOrValue);
    // The LRC is computed from the text built so far, so it has to be appended before CR LF.
    text += lrcOf(text);
    text += "\r\n";
    if (mode == Mode::Ascii)
        return text;
    Frame rtu = asciiToRtu(text);
    if (mode == Mode::Rtu)
        return rtu;
    // The line gives each request its transaction id as it goes out.
    return mbapFrame(0, std::string_view(rtu).substr(0, rtu.size() - 2));
}

Frame buildReadRequest(std::uint8_t stationAddress, std::uint16_t registerAddress, std::uint8_t count,
                       Mode mode) {
    return buildRequest({FunctionCode::ReadHoldingRegisters, registerAddress, count}, stationAddress, mode);
}

Frame buildWriteRequest(std::uint8_t stationAddress, std::uint16_t registerAddress, std::uint16_t value,
                        Mode mode) {
    return buildRequest({FunctionCode::WriteSingleRegister, registerAddress, value}, stationAddress, mode);
}

std::optional<ProgramWord> programWordAt(int position, const model::ProgramData& program) {
    if (position < 0 || position >= kProgramWordCount) {
        return std::nullopt;
    }
    const auto registerAddress = static_cast<std::uint16_t>(kProgramUploadBase + position);
    // From 0x4680 on the set value and execute time of entry k share the register pair 0x4680 + 2k.
    const ProgramTable table = position < kPatternSettingsWords ? ProgramTable::PatternSettings
                               : registerAddress % 2 == 0       ? ProgramTable::SetValues
                                                                : ProgramTable::ExecTimes;
    const auto index = static_cast<std::size_t>(
        table == ProgramTable::PatternSettings ? position : (position - kPatternSettingsWords) / 2);
    // programWord gives nothing for an entry its 16-bit word cannot carry, and then no word is
    // sent for this position.
    const std::optional<std::uint16_t> word = model::programWord(table, *tableEntry(program, table, index));
    if (!word)
        return std::nullopt;
    return ProgramWord{registerAddress, *word};
}

int programPositionOf(ProgramTable table, std::size_t index) {
    if (table == ProgramTable::PatternSettings)
        return static_cast<int>(index);
    // The first, even register of the entry's pair takes the set value.
    return kPatternSettingsWords + 2 * static_cast<int>(index) + (table == ProgramTable::SetValues ? 0 : 1);
}

} // namespace qlx8::modbus
