#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qlx8::model {

inline constexpr std::size_t kPatternCount = 8;
inline constexpr std::size_t kStepCount = 8;

// The controller's one ramp/soak program: eight patterns of eight steps. Entries are signed in
// memory and 16-bit registers on the controller.
struct ProgramData {
    std::array<std::array<int, kStepCount>, kPatternCount> setValue{}; // [pattern][step], tenths
    std::array<std::array<int, kStepCount>, kPatternCount> execTime{}; // [pattern][step], minutes
    std::array<int, kPatternCount> maxStep{};                          // last step a pattern runs, 0..7
    std::array<int, kPatternCount> loopCount{};                        // extra repeats, 0..99
    std::array<int, kPatternCount> linkPattern{};                      // 0..7 pattern, 8 end, 9 stop
};

// The controller keeps the program in three register tables, all pattern-major:
// pattern settings (maxStep, loopCount, linkPattern of patterns 0..7 in turn), the set values
// and the execute times (entry k = pattern * 8 + step).
enum class ProgramTable { PatternSettings, SetValues, ExecTimes };

constexpr std::size_t entryCount(ProgramTable table) {
    return table == ProgramTable::PatternSettings ? 3 * kPatternCount : kPatternCount * kStepCount;
}

namespace detail {

template <typename Data>
constexpr auto* tableSlot(Data& data, ProgramTable table, std::size_t index) {
    using Slot = decltype(&data.maxStep[0]);
    if (index >= entryCount(table)) {
        return Slot{nullptr};
    }
    const std::size_t major = index / kStepCount;
    const std::size_t minor = index % kStepCount;
    switch (table) {
    case ProgramTable::PatternSettings:
        return major == 0   ? &data.maxStep[minor]
               : major == 1 ? &data.loopCount[minor]
                            : &data.linkPattern[minor];
    case ProgramTable::SetValues:
        return &data.setValue[major][minor];
    case ProgramTable::ExecTimes:
        return &data.execTime[major][minor];
    }
    return Slot{nullptr};
}

} // namespace detail

// Entry `index` of a register table, or nothing when the index lies outside the table.
constexpr std::optional<int> tableEntry(const ProgramData& data, ProgramTable table, std::size_t index) {
    const int* slot = detail::tableSlot(data, table, index);
    return slot != nullptr ? std::optional<int>(*slot) : std::nullopt;
}

// Stores entry `index` of a register table; false (and nothing stored) outside the table.
constexpr bool setTableEntry(ProgramData& data, ProgramTable table, std::size_t index, int value) {
    int* slot = detail::tableSlot(data, table, index);
    if (slot == nullptr) {
        return false;
    }
    *slot = value;
    return true;
}

// Set values are signed words (two's complement); every other entry is an unsigned word.
inline constexpr int kLowestSetValue = INT16_MIN;
inline constexpr int kHighestSetValue = INT16_MAX;
inline constexpr int kHighestWord = UINT16_MAX;

// The entry a register word of `table` stands for.
constexpr int programEntry(ProgramTable table, std::uint16_t word) {
    return table == ProgramTable::SetValues ? static_cast<std::int16_t>(word) : word;
}

// The register word that carries an entry of `table`, or nothing when one word cannot.
constexpr std::optional<std::uint16_t> programWord(ProgramTable table, int entry) {
    const bool signedWord = table == ProgramTable::SetValues;
    const int lowest = signedWord ? kLowestSetValue : 0;
    const int highest = signedWord ? kHighestSetValue : kHighestWord;
    if (entry < lowest || entry > highest)
        return std::nullopt;
    return static_cast<std::uint16_t>(entry);
}

// An entry of the table, by register table and index.
struct ProgramEntryRef {
    ProgramTable table;
    std::size_t index;
};

// The first entry that no register word can carry (pattern settings, set values, then execute
// times); nothing when all fit.
constexpr std::optional<ProgramEntryRef> firstEntryNotSendable(const ProgramData& data) {
    for (const ProgramTable table :
         {ProgramTable::PatternSettings, ProgramTable::SetValues, ProgramTable::ExecTimes})
        for (std::size_t index = 0; index < entryCount(table); ++index)
            if (!programWord(table, *tableEntry(data, table, index)))
                return ProgramEntryRef{table, index};
    return std::nullopt;
}

} // namespace qlx8::model
