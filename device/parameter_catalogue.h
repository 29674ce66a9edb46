#pragma once

#include "device/register_map.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qlx8::device {

// Every parameter a user reads or sets by name, built on the register map: one table used by the
// command-line tool, its backup files and anything else that speaks of parameters by name.

// What a parameter's suffix counts: the channel (1..8) for per-channel blocks and status
// registers, nothing for registers of the whole controller. Alarm parameters take the channel
// too; the alarm block entry it lies at depends on the model (see alarmEntry).
enum class Scope { Channel, Alarm1, Alarm2, Device };

// The item list of an enumerated parameter; None for numbers.
enum class ItemList {
    None,
    InputType,
    AlarmMode,
    RunMode,
    ControlMethod,
    Output1Mode,
    Output2Mode,
    OnOff,
    Unit
};

// A parameter's part in a whole set of settings: restored in stage order (input type before
// ranges, ranges before set values and alarms), or live state that no backup holds.
enum class Stage { Device = 0, InputType = 1, Range = 2, Mode = 3, Value = 4, Program = 5, Live = 9 };

struct CatalogueEntry {
    std::string_view name;
    std::string_view title;
    Scope scope;
    // Per-channel block of the register map; nothing for status and whole-controller registers,
    // which use the addresses below.
    std::optional<Parameter> parameter;
    std::uint16_t readBase;
    std::uint16_t writeBase; // 0: read only
    int decimals;
    ItemList items;
    // Lowest and highest word, as signed 16-bit values, and where that range comes from.
    int minWord;
    int maxWord;
    std::string_view rangeSource;
    Stage stage;

    bool writable() const { return writeBase != 0; }
    bool inBackup() const { return stage != Stage::Live; }
};

std::span<const CatalogueEntry> parameterCatalogue();

const CatalogueEntry* findParameter(std::string_view name);

// Names close to a mistyped one (edit distance, shared prefix), best first.
std::vector<std::string_view> closeParameterNames(std::string_view name);

// The registers of one parameter of one channel on a controller with `channelCount` channels.
struct ParameterAddress {
    std::uint16_t read;
    std::uint16_t write; // 0: read only
    int blockEntry;      // 1..8: the entry of the block (the alarm entry for alarm parameters)
};

// Nothing when the controller lacks that channel or alarm (alarm 2 exists only on four- and
// three-channel models). Device-wide parameters ignore the channel.
std::optional<ParameterAddress> addressOf(const CatalogueEntry& entry, int channel, int channelCount);

// The item texts of an enumerated parameter at a block entry (alarm mode 13 is the CT alarm only
// for alarm entries 1..4). Empty for numbers.
std::span<const std::string_view> itemsOf(const CatalogueEntry& entry, int blockEntry);

// A word in display units: a number with the parameter's decimals, an item name, or a present
// value's error text. A word outside the item list shows as its number.
std::string displayValue(const CatalogueEntry& entry, int blockEntry, std::uint16_t word);

// Why typed text gives no word to write, and the reason in words: the text is no value of the
// parameter at all (not a number, more decimals than it has, no such item, a read-only parameter),
// or a value outside its range.
struct RefusedValue {
    enum class Why { NotAValue, OutOfRange };
    Why why;
    std::string reason;
};

// Typed text to the word to write: a number in display units (no more decimals than the
// parameter has) or an item name (case, blanks and hyphens ignored) or item number. Refuses what
// lies outside the parameter's range, with the reason.
std::variant<std::uint16_t, RefusedValue> parseDisplayValue(const CatalogueEntry& entry, int blockEntry,
                                                            std::string_view text);

// The channel count a set of eight present values shows: 8, 6, 4 or 3.
int channelCountFromPresentValues(std::span<const std::uint16_t> presentValues);

} // namespace qlx8::device
