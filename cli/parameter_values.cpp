/*
 * Turns typed parameter names into catalogue references and reads their words from the controller.
 * parameterNamed resolves the name alone. selectParameters adds the optional channel and checks it
 * against the model through addressOf. readValues checks every reference the same way before
 * grouping them into blocks, so a parameter the model lacks fails before any read is sent.
 */
#include "cli/parameter_values.h"

#include "cli/command_error.h"
#include "cli/controller_link.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace qlx8::cli {

using device::CatalogueEntry;
using device::Scope;

device::ParameterAddress addressOf(const ParameterRef& ref, int channelCount) {
    if (const auto address = device::addressOf(*ref.entry, ref.channel, channelCount))
        return *address;
    // Collects the channels where this parameter does exist, so the error can point at valid ones;
    // an empty list takes the alarm 2 wording instead.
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
    // The name is everything before the first dot; with no dot, find gives npos and substr keeps
    // the whole text, so "NAME.3" and "NAME" both give "NAME".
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
    // A controller-wide parameter is refused for any suffix, before the channel text is judged, so
    // "NAME.x" gets this message rather than the range one.
    if (entry->scope == Scope::Device)
        throw CommandError(ExitStatus::Usage, std::string(entry->name) + " belongs to the whole controller; "
                                                                         "write it without a channel");
    // from_chars must consume the whole suffix: "3a" stops early, and an empty suffix sets an
    // error; both are refused, as is any number outside 1..8.
    if (error != std::errc() || end != channelText.data() + channelText.size() || channel < 1 || channel > 8)
        throw CommandError(ExitStatus::Usage,
                           "\"" + std::string(typed) + "\": the channel after the dot is a number 1..8");
    const ParameterRef ref{entry, channel};
    // Called only for its throw: a channel this controller lacks fails here, with the list of
    // channels that have the parameter.
    addressOf(ref, channelCount);
    return {ref};
}

std::vector<ParameterValue> readValues(ControllerLink& link, std::span<const ParameterRef> refs) {
    const int channelCount = link.channelCount();
    // Every reference is checked before the first read, so a single missing one sends nothing to
    // the controller.
    for (const ParameterRef& ref : refs)
        addressOf(ref, channelCount);
    const std::vector<backup::ParameterBlock> blocks = backup::blocksOf(refs, channelCount);
    std::vector<std::vector<std::uint16_t>> words;
    words.reserve(blocks.size());
    for (const backup::ParameterBlock& block : blocks)
        words.push_back(link.read(block.address, block.count));
    return backup::valuesOf(refs, channelCount, blocks, words);
}

} // namespace qlx8::cli
