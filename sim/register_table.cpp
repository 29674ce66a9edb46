#include "sim/register_table.h"

namespace qlx8::sim {

std::optional<RegisterLocation> locateRead(std::uint16_t address) {
    for (const RegisterBlock& block : kRegisterBlocks) {
        if (block.readable() && address >= block.readBase && address < block.readBase + block.count)
            return RegisterLocation{&block, address};
    }
    return std::nullopt;
}

std::optional<RegisterLocation> locateWrite(std::uint16_t address) {
    for (const RegisterBlock& block : kRegisterBlocks) {
        if (!block.writable() || address < block.writeBase)
            continue;
        const unsigned offset = address - block.writeBase;
        if (offset % block.writeStride == 0 && offset / block.writeStride < block.count)
            return RegisterLocation{&block,
                                    static_cast<std::uint16_t>(block.readBase + offset / block.writeStride)};
    }
    return std::nullopt;
}

} // namespace qlx8::sim
