#include "sim/register_table.h"

#include <vector>

namespace qlx8::sim {

namespace {

// For each address, one more than the index of the first readable block that holds it (0: none).
// Built once, so that reading many registers does not search the block list for each.
const std::vector<std::uint16_t>& readBlockOfAddress() {
    static const std::vector<std::uint16_t> table = [] {
        std::vector<std::uint16_t> blockOf(0x10000, 0);
        for (std::size_t b = kRegisterBlocks.size(); b-- > 0;) {
            const RegisterBlock& block = kRegisterBlocks[b];
            if (!block.readable())
                continue;
            for (unsigned address = block.readBase;
                 address < block.readBase + block.count && address < 0x10000u; ++address)
                blockOf[address] = static_cast<std::uint16_t>(b + 1);
        }
        return blockOf;
    }();
    return table;
}

} // namespace

std::optional<RegisterLocation> locateRead(std::uint16_t address) {
    const std::uint16_t block = readBlockOfAddress()[address];
    if (block == 0)
        return std::nullopt;
    return RegisterLocation{&kRegisterBlocks[block - 1U], address};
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
