#include "cli/parameter_values.h"

#include "cli/command_error.h"
#include "cli/controller_link.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace qlx8::cli {

using device::CatalogueEntry;
using device::Scope;

std::string ParameterRef::label() const {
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

device::ParameterAddress addressOf(const ParameterRef& ref, int channelCount) {
    if (const auto address = device::addressOf(*ref.entry, ref.channel, channelCount))
        return *address;
    std::string have;
    for (const ParameterRef& other : refsOf(*ref.entry, channelCount))
        have += (have.empty() ? "" : ", ") + std::to_string(other.channel);
    throw CommandError(ExitStatus::Usage,
                       ref.label() + ": this controller has " + std::to_string(channelCount) + " channels; " +
                           std::string(ref.entry->name) +
                           (have.empty()
                                ? " exists on none of them (alarm 2 is on four- and three-channel models)"
                                : " exists for channels " + have));
}

const CatalogueEntry& parameterNamed(std::string_view typed) {
    const std::string_view name = typed.substr(0, typed.find('.'));
    const CatalogueEntry* entry = device::findParameter(name);
    if (entry != nullptr)
        return *entry;
    std::string message = "no parameter named \"" + std::string(name) + "\"";
    const auto close = device::closeParameterNames(name);
    for (std::size_t i = 0; i < close.size() && i < 6; ++i)
        message += (i == 0 ? "; did you mean: " : ", ") + std::string(close[i]);
    throw CommandError(ExitStatus::Usage, message + " (qlx8ctl get --all lists them)");
}

std::vector<ParameterRef> selectParameters(std::string_view typed, int channelCount) {
    const std::size_t dot = typed.find('.');
    const CatalogueEntry* entry = &parameterNamed(typed);
    if (dot == std::string_view::npos)
        return refsOf(*entry, channelCount);
    const std::string_view channelText = typed.substr(dot + 1);
    int channel = 0;
    const auto [end, error] =
        std::from_chars(channelText.data(), channelText.data() + channelText.size(), channel);
    if (entry->scope == Scope::Device)
        throw CommandError(ExitStatus::Usage, std::string(entry->name) + " belongs to the whole controller; "
                                                                         "write it without a channel");
    if (error != std::errc() || end != channelText.data() + channelText.size() || channel < 1 || channel > 8)
        throw CommandError(ExitStatus::Usage,
                           "\"" + std::string(typed) + "\": the channel after the dot is a number 1..8");
    const ParameterRef ref{entry, channel};
    addressOf(ref, channelCount);
    return {ref};
}

std::vector<ParameterValue> readValues(ControllerLink& link, std::span<const ParameterRef> refs) {
    const int channelCount = link.channelCount();
    // One read per parameter, covering the block entries its channels need.
    std::map<const CatalogueEntry*, std::vector<std::uint16_t>> blocks;
    std::vector<ParameterValue> values;
    for (const ParameterRef& ref : refs) {
        const device::ParameterAddress address = addressOf(ref, channelCount);
        auto block = blocks.find(ref.entry);
        if (block == blocks.end()) {
            int span = 1;
            for (const ParameterRef& other : refs)
                if (other.entry == ref.entry)
                    span = std::max(span, addressOf(other, channelCount).blockEntry);
            block = blocks.emplace(ref.entry, link.read(ref.entry->readBase, span)).first;
        }
        values.push_back({ref, address, block->second[static_cast<std::size_t>(address.blockEntry - 1)]});
    }
    return values;
}

std::vector<ParameterRef> backupParameters(int channelCount) {
    std::vector<ParameterRef> refs;
    for (const CatalogueEntry& entry : device::parameterCatalogue())
        if (entry.inBackup())
            for (const ParameterRef& ref : refsOf(entry, channelCount))
                refs.push_back(ref);
    return refs;
}

} // namespace qlx8::cli
