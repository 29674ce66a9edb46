/*
 * Holds the fixed list of controller parameters that can be named, read and written, each with its
 * register bases, decimals, allowed range and item list. Most rows come from number() or listed(),
 * which copy the bases from kParameterBlocks: number() gives the full signed 16-bit range,
 * listed() gives 0..count-1. addressOf turns a row and a channel into register addresses.
 * displayValue and parseDisplayValue convert between a raw word and the text a user sees or types.
 * Item lists can depend on the block entry, so the same entry number must reach itemsOf,
 * displayValue and parseDisplayValue. closeParameterNames suggests catalogue names for a name that
 * was not found.
 */
#include "device/parameter_catalogue.h"

#include "device/value_format.h"
#include "modbus/parse_scaled.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qlx8::device {

namespace {

// Where a parameter's range comes from.
constexpr std::string_view kWordRange = "a signed 16-bit register word at the parameter's decimals";
constexpr std::string_view kItemRange = "the parameter's item list";
constexpr std::string_view kPatternRange = "patterns 0 to 7 of the ramp/soak program";
constexpr std::string_view kStepRange = "steps 0 to 7 of a pattern";
constexpr std::string_view kMaskRange = "one bit per channel, channels 1 to 8";

constexpr int kWordMin = -32768;
constexpr int kWordMax = 32767;

// Parameter values index kParameterBlocks directly, from 0.
constexpr const ParameterBlock& block(Parameter parameter) {
    return kParameterBlocks[static_cast<std::size_t>(parameter)];
}

// A number held in a per-channel block, its range that of its register word.
constexpr CatalogueEntry number(std::string_view name, std::string_view title, Parameter parameter,
                                Stage stage, Scope scope = Scope::Channel) {
    const ParameterBlock& b = block(parameter);
    // Raw numbers keep the block's decimals, and their bounds are the signed word limits -32768
    // and 32767.
    return {name,       title,          scope,    parameter, b.readBase, b.writeBase,
            b.decimals, ItemList::None, kWordMin, kWordMax,  kWordRange, stage};
}

constexpr CatalogueEntry listed(std::string_view name, std::string_view title, Parameter parameter,
                                ItemList items, int count, Stage stage, Scope scope = Scope::Channel) {
    const ParameterBlock& b = block(parameter);
    // Listed values carry no decimals, and their bounds are the item indices. For example, the
    // four run modes allow 0 to 3.
    return {name, title, scope, parameter, b.readBase, b.writeBase,
            0,    items, 0,     count - 1, kItemRange, stage};
}

constexpr auto kRunModeItems = std::to_array<std::string_view>({"STOP", "RUN", "END", "HOLD"});
constexpr auto kControlMethodItems = std::to_array<std::string_view>({"PID", "ON-OFF", "MANUAL", "PROGRAM"});
// Value 3 selects no output function.
constexpr auto kOutput1ModeItems = std::to_array<std::string_view>({"HEAT", "COOL", "PROP", "NONE"});
constexpr auto kOutput2ModeItems = std::to_array<std::string_view>({"HEAT", "COOL", "ALARM", "NONE"});
constexpr auto kOnOffItems = std::to_array<std::string_view>({"OFF", "ON"});
constexpr auto kUnitItems = std::to_array<std::string_view>({"F", "C"});
// The alarm-mode count, and so the upper bound of both alarm-mode entries, is taken from this
// first list.
constexpr auto kAlarmItemsWithCt = alarmModeItems(1);
constexpr auto kAlarmItemsWithoutCt = alarmModeItems(kCtAlarmEntries + 1);

constexpr int kInputTypeCount = static_cast<int>(kInputTypes.size());
constexpr int kAlarmModeCount = static_cast<int>(kAlarmItemsWithCt.size());

const auto kCatalogue = std::to_array<CatalogueEntry>({
    {"pv", "present value", Scope::Channel, std::nullopt, kPresentValueBase, 0, 1, ItemList::None, kWordMin,
     kWordMax, kWordRange, Stage::Live},
    number("sv", "set value", Parameter::SetValue, Stage::Value),
    listed("input-type", "input type", Parameter::InputType, ItemList::InputType, kInputTypeCount,
           Stage::InputType),
    number("range-hi", "range high", Parameter::RangeHigh, Stage::Range),
    number("range-lo", "range low", Parameter::RangeLow, Stage::Range),
    number("input-offset", "input offset", Parameter::InputOffset, Stage::Value),
    listed("control-method", "control method", Parameter::ControlMethod, ItemList::ControlMethod,
           static_cast<int>(kControlMethodItems.size()), Stage::Mode),
    listed("out1-mode", "output 1 mode", Parameter::Output1Mode, ItemList::Output1Mode,
           static_cast<int>(kOutput1ModeItems.size()), Stage::Mode),
    listed("out2-mode", "output 2 mode", Parameter::Output2Mode, ItemList::Output2Mode,
           static_cast<int>(kOutput2ModeItems.size()), Stage::Mode),
    number("pb", "proportional band", Parameter::ProportionalBand, Stage::Value),
    number("ti", "integral time", Parameter::IntegralTime, Stage::Value),
    number("td", "derivative time", Parameter::DerivativeTime, Stage::Value),
    number("i-offset", "I offset", Parameter::IOffset, Stage::Value),
    number("pd-offset", "PD offset", Parameter::PdOffset, Stage::Value),
    number("p-coeff", "P coefficient", Parameter::PCoefficient, Stage::Value),
    number("dead-band", "dead band", Parameter::DeadBand, Stage::Value),
    number("hyst1", "hysteresis 1", Parameter::Hysteresis1, Stage::Value),
    number("hyst2", "hysteresis 2", Parameter::Hysteresis2, Stage::Value),
    number("cycle-time1", "cycle time 1", Parameter::CycleTime1, Stage::Value),
    number("cycle-time2", "cycle time 2", Parameter::CycleTime2, Stage::Value),
    number("out-hi-limit", "output high limit", Parameter::OutputHighLimit, Stage::Value),
    number("out-lo-limit", "output low limit", Parameter::OutputLowLimit, Stage::Value),
    number("tune-hi", "analog tune high", Parameter::AnalogTuneHigh, Stage::Value),
    number("tune-lo", "analog tune low", Parameter::AnalogTuneLow, Stage::Value),
    number("prop", "prop", Parameter::Prop, Stage::Value),
    number("event-setting", "event setting", Parameter::EventSetting, Stage::Value),
    listed("alarm1-mode", "alarm 1 mode", Parameter::AlarmMode, ItemList::AlarmMode, kAlarmModeCount,
           Stage::Mode, Scope::Alarm1),
    number("alarm1-hi", "alarm 1 high", Parameter::AlarmHigh, Stage::Value, Scope::Alarm1),
    number("alarm1-lo", "alarm 1 low", Parameter::AlarmLow, Stage::Value, Scope::Alarm1),
    number("alarm1-delay", "alarm 1 delay", Parameter::AlarmDelay, Stage::Value, Scope::Alarm1),
    listed("alarm2-mode", "alarm 2 mode", Parameter::AlarmMode, ItemList::AlarmMode, kAlarmModeCount,
           Stage::Mode, Scope::Alarm2),
    number("alarm2-hi", "alarm 2 high", Parameter::AlarmHigh, Stage::Value, Scope::Alarm2),
    number("alarm2-lo", "alarm 2 low", Parameter::AlarmLow, Stage::Value, Scope::Alarm2),
    number("alarm2-delay", "alarm 2 delay", Parameter::AlarmDelay, Stage::Value, Scope::Alarm2),
    {"start-pattern", "start pattern", Scope::Channel, Parameter::StartPattern,
     block(Parameter::StartPattern).readBase, block(Parameter::StartPattern).writeBase, 0, ItemList::None, 0,
     7, kPatternRange, Stage::Program},
    {"start-step", "start step", Scope::Channel, Parameter::StartStep, block(Parameter::StartStep).readBase,
     block(Parameter::StartStep).writeBase, 0, ItemList::None, 0, 7, kStepRange, Stage::Program},
    // Live state: shown and set, but never part of a backup (an output follows the plant, run mode
    // and auto-tune start and stop the process).
    number("out1", "output 1 (%)", Parameter::Output1, Stage::Live),
    number("out2", "output 2 (%)", Parameter::Output2, Stage::Live),
    listed("run-mode", "run mode", Parameter::RunMode, ItemList::RunMode,
           static_cast<int>(kRunModeItems.size()), Stage::Live),
    listed("auto-tune", "auto-tune", Parameter::AutoTune, ItemList::OnOff, 2, Stage::Live),
    // Registers of the whole controller.
    {"unit", "temperature unit", Scope::Device, std::nullopt, kTemperatureUnit, kTemperatureUnit, 0,
     ItemList::Unit, 0, 1, kItemRange, Stage::Device},
    {"channel-disable-mask", "disabled channels (bit c-1 = channel c)", Scope::Device, std::nullopt,
     kChannelDisableMaskRead, kChannelDisableMaskWrite, 0, ItemList::None, 0, 255, kMaskRange, Stage::Device},
    {"auto-sync", "communication protocol auto synchronize", Scope::Device, std::nullopt, kAutoSynchronize,
     kAutoSynchronize, 0, ItemList::OnOff, 0, 1, kItemRange, Stage::Device},
});

// Keeps only letters and digits, in lower case. For example, 'ON-OFF' and 'On Off' both become
// 'onoff'.
std::string normalised(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// Levenshtein distance kept in one row: diagonal holds the previous row's value at j - 1 before it
// is overwritten. For example, 'sv' and 'pv' give 1, one substitution.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// An item a user cannot choose (the placeholder of the CT alarm on entries 5..8).
bool placeholder(std::string_view item) {
    // Placeholder items are left out of the offered choices and refused even when chosen by index.
    return item.starts_with("---");
}

std::optional<int> wholeNumber(std::string_view text) {
    // At most six digits keeps the value under 1,000,000, so it cannot overflow an int. Signs,
    // spaces and points are refused.
    if (text.empty() || text.size() > 6)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Digits with at most one point, after an optional sign: a number, however large.
bool plainNumber(std::string_view text) {
    if (text.starts_with('-'))
        text.remove_prefix(1);
    // At least one digit is required, so '-', '.' and '' are not numbers.
    const bool digits = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits && std::count(text.begin(), text.end(), '.') <= 1 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string rangeText(const CatalogueEntry& entry) {
    const auto shown = [&](int word) {
        // A negative bound goes to formatValue as its 16-bit register pattern; for example, -32768
        // is passed as 0x8000.
        return formatValue(static_cast<std::uint16_t>(word & 0xFFFF), entry.decimals);
    };
    return shown(entry.minWord) + " to " + shown(entry.maxWord) + " (" + std::string(entry.rangeSource) + ")";
}

std::variant<std::uint16_t, RefusedValue> parseItem(const CatalogueEntry& entry, int blockEntry,
                                                    std::string_view text) {
    const std::span<const std::string_view> items = itemsOf(entry, blockEntry);
    const std::string typed = normalised(text);
    // Typed digits select an item by index and skip the name match; for example, '2' picks the
    // third item.
    std::optional<int> index = wholeNumber(text);
    for (std::size_t i = 0; !index && i < items.size(); ++i) {
        std::string item = normalised(items[i]);
        // An item whose normalised name ends in 'type' also matches the same text without those
        // four letters.
        if (typed == item || (item.ends_with("type") && typed == item.substr(0, item.size() - 4)))
            index = static_cast<int>(i);
    }
    std::string choices;
    for (const std::string_view item : items)
        if (!placeholder(item))
            choices += (choices.empty() ? "" : ", ") + std::string(item);
    if (!index)
        return RefusedValue{RefusedValue::Why::NotAValue,
                            "\"" + std::string(text) + "\" is not one of: " + choices};
    // An index past the list, such as '9' for run mode, fails the maxWord bound before items is
    // indexed, because maxWord is the list length minus one.
    if (*index < entry.minWord || *index > entry.maxWord ||
        placeholder(items[static_cast<std::size_t>(*index)]))
        return RefusedValue{RefusedValue::Why::OutOfRange,
                            "item " + std::to_string(*index) + " is not one of: " + choices};
    return static_cast<std::uint16_t>(*index);
}

} // namespace

std::span<const CatalogueEntry> parameterCatalogue() {
    return kCatalogue;
}

const CatalogueEntry* findParameter(std::string_view name) {
    // Exact match on the catalogue name: no normalising and no case folding.
    const auto found = std::find_if(kCatalogue.begin(), kCatalogue.end(),
                                    [&](const CatalogueEntry& e) { return e.name == name; });
    return found != kCatalogue.end() ? &*found : nullptr;
}

std::vector<std::string_view> closeParameterNames(std::string_view name) {
    std::vector<std::pair<std::size_t, std::string_view>> scored;
    for (const CatalogueEntry& entry : kCatalogue) {
        const std::size_t distance = editDistance(name, entry.name);
        // A name that is a prefix of a catalogue name, or has one as a prefix, is always
        // suggested. For example, 'alarm1' brings 'alarm1-mode', 'alarm1-hi', 'alarm1-lo' and
        // 'alarm1-delay'.
        const bool related = !name.empty() && (entry.name.starts_with(name) || name.starts_with(entry.name));
        // Names of three characters or fewer allow one edit, longer names two.
        const std::size_t allowed = name.size() <= 3 ? 1 : 2;
        if (distance <= allowed || related)
            scored.emplace_back(related ? 0 : distance, entry.name);
    }
    // The stable sort keeps catalogue order among names with equal scores.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string_view> names;
    names.reserve(scored.size());
    for (const auto& [distance, candidate] : scored)
        names.push_back(candidate);
    return names;
}

std::optional<ParameterAddress> addressOf(const CatalogueEntry& entry, int channel, int channelCount) {
    if (entry.scope == Scope::Device)
        return ParameterAddress{entry.readBase, entry.writeBase, 1};
    if (channel < 1 || channel > channelCount)
        return std::nullopt;
    int blockEntry = channel;
    if (entry.scope != Scope::Channel) {
        // Alarm parameters have their own block numbering, which alarmEntry gives from the channel
        // count, the alarm number and the channel. A channel without such an entry gets no
        // address.
        const auto alarm = alarmEntry(channelCount, entry.scope == Scope::Alarm1 ? 1 : 2, channel);
        if (!alarm)
            return std::nullopt;
        blockEntry = *alarm;
    }
    // Entries are 1-based, so channel 3 of a channel parameter reads readBase + 2.
    const auto offset = static_cast<std::uint16_t>(blockEntry - 1);
    return ParameterAddress{static_cast<std::uint16_t>(entry.readBase + offset),
                            entry.writable() ? static_cast<std::uint16_t>(entry.writeBase + offset)
                                             : std::uint16_t{0},
                            blockEntry};
}

std::span<const std::string_view> itemsOf(const CatalogueEntry& entry, int blockEntry) {
    switch (entry.items) {
    case ItemList::None:
        return {};
    case ItemList::InputType:
        return kInputTypes;
    case ItemList::AlarmMode:
        // Entries up to kCtAlarmEntries use the list that includes the CT alarm; later entries use
        // the list built from entry kCtAlarmEntries + 1.
        return blockEntry <= kCtAlarmEntries ? std::span<const std::string_view>(kAlarmItemsWithCt)
                                             : std::span<const std::string_view>(kAlarmItemsWithoutCt);
    case ItemList::RunMode:
        return kRunModeItems;
    case ItemList::ControlMethod:
        return kControlMethodItems;
    case ItemList::Output1Mode:
        return kOutput1ModeItems;
    case ItemList::Output2Mode:
        return kOutput2ModeItems;
    case ItemList::OnOff:
        return kOnOffItems;
    case ItemList::Unit:
        return kUnitItems;
    }
    return {};
}

std::string displayValue(const CatalogueEntry& entry, int blockEntry, std::uint16_t word) {
    // Only the present value is checked against the error words, before any numeric formatting.
    if (entry.readBase == kPresentValueBase && entry.scope == Scope::Channel) {
        if (const auto error = pvErrorText(word))
            return std::string(*error);
    }
    const std::span<const std::string_view> items = itemsOf(entry, blockEntry);
    if (entry.items != ItemList::None)
        return word < items.size() ? std::string(items[word]) : std::to_string(word);
    return formatValue(word, entry.decimals);
}

std::variant<std::uint16_t, RefusedValue> parseDisplayValue(const CatalogueEntry& entry, int blockEntry,
                                                            std::string_view text) {
    using Why = RefusedValue::Why;
    // Read-only entries are refused before the text is parsed at all.
    if (!entry.writable())
        return RefusedValue{Why::NotAValue, std::string(entry.name) + " is read only"};
    if (entry.items != ItemList::None)
        return parseItem(entry, blockEntry, text);
    const std::size_t point = text.find('.');
    // Too many decimals is refused before parsing: '12.34' for a one-decimal entry has two digits
    // after the point.
    if (point != std::string_view::npos && text.size() - point - 1 > static_cast<std::size_t>(entry.decimals))
        return RefusedValue{Why::NotAValue, std::string(entry.name) + " has " +
                                                std::to_string(entry.decimals) + " decimal(s); \"" +
                                                std::string(text) + "\" has more"};
    // A second point is refused. Without any point the search starts at 0 (npos + 1) and finds
    // nothing.
    if (text.find('.', point + 1) != std::string_view::npos)
        return RefusedValue{Why::NotAValue, "\"" + std::string(text) + "\" is not a number"};
    const int word = modbus::parseScaled(text, entry.decimals);
    // An invalid parse of text that still looks numeric, such as a very long digit string, falls
    // through and is reported as out of range rather than as not a number.
    if (word == modbus::kParseInvalid && !plainNumber(text))
        return RefusedValue{Why::NotAValue,
                            "\"" + std::string(text) + "\" is not a number within " + rangeText(entry)};
    // A word of 0x8000 or more is read as negative before the range check; for example, 65526
    // becomes -10.
    const int value = word >= 0x8000 ? word - 0x10000 : word;
    if (word == modbus::kParseInvalid || value < entry.minWord || value > entry.maxWord)
        return RefusedValue{Why::OutOfRange, std::string(text) + " is outside " + rangeText(entry)};
    return static_cast<std::uint16_t>(word);
}

int channelCountFromPresentValues(std::span<const std::uint16_t> presentValues) {
    // Any not-found code among the present values marks a controller with fewer channels.
    const bool four =
        std::find(presentValues.begin(), presentValues.end(), kNotFoundCode) != presentValues.end();
    // The six-channel code is looked for only at index kMaxChannels - 1, and only when at least
    // kMaxChannels values were read.
    const bool six =
        presentValues.size() >= kMaxChannels && presentValues[kMaxChannels - 1] == kSixChannelCode;
    // Both marks give 3, only not-found gives 4, only the six-channel code gives 6, and neither
    // gives 8.
    if (four)
        return six ? 3 : 4;
    return six ? 6 : 8;
}

} // namespace qlx8::device
