/*
 * Turns catalogue parameters into per-channel references, groups them into one read block per
 * parameter, and picks each reference's word out of the words read for those blocks.
 * backupParameters runs refsOf over the whole catalogue. blocksOf and valuesOf must be given the
 * same refs and channel count, and valuesOf expects `words` in the order of the blocks blocksOf
 * returned.
 */
#include "backup/parameter_ref.h"

#include <algorithm>
#include <stdexcept>

namespace qlx8::backup {

using device::CatalogueEntry;
using device::Scope;

std::string ParameterRef::label() const {
    // A device parameter is labelled by its name alone, a channel parameter by its name, a dot and
    // the channel number.
    return entry->scope == Scope::Device ? std::string(entry->name)
                                         : std::string(entry->name) + "." + std::to_string(channel);
}

std::string ParameterValue::display() const {
    return device::displayValue(*ref.entry, address.blockEntry, word);
}

std::vector<ParameterRef> refsOf(const CatalogueEntry& entry, int channelCount) {
    if (entry.scope == Scope::Device)
        return {{&entry, 0}};
    std::vector<ParameterRef> refs;
    for (int channel = 1; channel <= channelCount; ++channel)
        if (device::addressOf(entry, channel, channelCount))
            refs.push_back({&entry, channel});
    return refs;
}

std::vector<ParameterRef> backupParameters(int channelCount) {
    std::vector<ParameterRef> refs;
    for (const CatalogueEntry& entry : device::parameterCatalogue())
        if (entry.inBackup())
            for (const ParameterRef& ref : refsOf(entry, channelCount))
                refs.push_back(ref);
    return refs;
}

namespace {

int blockEntryOf(const ParameterRef& ref, int channelCount) {
    const auto address = device::addressOf(*ref.entry, ref.channel, channelCount);
    if (!address)
        throw std::invalid_argument(ref.label() + " does not exist on this controller");
    return address->blockEntry;
}

} // namespace

std::vector<ParameterBlock> blocksOf(std::span<const ParameterRef> refs, int channelCount) {
    std::vector<ParameterBlock> blocks;
    for (const ParameterRef& ref : refs) {
        const int entry = blockEntryOf(ref, channelCount);
        // Blocks are found by catalogue entry, so all channels of one parameter share one block.
        auto block = std::ranges::find(blocks, ref.entry, &ParameterBlock::entry);
        if (block == blocks.end())
            blocks.push_back({ref.entry, ref.entry->readBase, entry});
        else
            block->count = std::max(block->count, entry);
    }
    return blocks;
}

std::vector<ParameterValue> valuesOf(std::span<const ParameterRef> refs, int channelCount,
                                     std::span<const ParameterBlock> blocks,
                                     std::span<const std::vector<std::uint16_t>> words) {
    std::vector<ParameterValue> values;
    for (const ParameterRef& ref : refs) {
        // Each ref must have an address for channelCount here, as blocksOf also requires.
        const device::ParameterAddress address = *device::addressOf(*ref.entry, ref.channel, channelCount);
        const auto block = std::ranges::find(blocks, ref.entry, &ParameterBlock::entry);
        const auto index = static_cast<std::size_t>(block - blocks.begin());
        // Block entries count from 1, so entry 1 is words[index][0].
        const auto at = static_cast<std::size_t>(address.blockEntry - 1);
        // A ref with no block, or an answer too short to hold its entry, throws instead of reading
        // out of range.
        if (block == blocks.end() || index >= words.size() || at >= words[index].size())
            throw std::invalid_argument("no answer holds " + ref.label());
        values.push_back({ref, address, words[index][at]});
    }
    return values;
}

} // namespace qlx8::backup
