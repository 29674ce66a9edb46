/*
 * Checks the parameter catalogue used by the command-line tool. Each entry's name must be unique
 * and findable, and its register bases and decimals must agree with the register-map block it
 * names. Read and write addresses must follow channel and model channel count. Typed text must
 * parse to a register word or be refused with a reason, and words must show back in display units.
 * It also checks close-name suggestions for typos and the channel count taken from eight
 * present-value words, all through table-driven cases against free functions.
 */
#include "device/parameter_catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace qlx8::device {
namespace {

TEST(ParameterCatalogue, NamesAreUniqueAndRegistersComeFromTheRegisterMap) {
    std::set<std::string_view> names;
    for (const CatalogueEntry& entry : parameterCatalogue()) {
        // set::insert returns false in .second for a name already seen, so a duplicate fails here
        // with the name printed.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        // findParameter must hand back the very entry in the catalogue, so the lookup is compared
        // by address.
        EXPECT_EQ(findParameter(entry.name), &entry);
        EXPECT_FALSE(entry.rangeSource.empty()) << entry.name;
        // minWord no greater than maxWord keeps every entry's accepted range non-empty.
        EXPECT_LE(entry.minWord, entry.maxWord) << entry.name;
        // Only entries tied to a register-map parameter are checked against its block; the rest
        // are checked for name and range alone.
        if (!entry.parameter)
            continue;
        const ParameterBlock& block = parameterBlock(*entry.parameter);
        EXPECT_EQ(entry.readBase, block.readBase) << entry.name;
        EXPECT_EQ(entry.writeBase, block.writeBase) << entry.name;
        EXPECT_EQ(entry.decimals, block.decimals) << entry.name;
    }
}

TEST(ParameterCatalogue, AddressesFollowChannelAndModel) {
    struct Case {
        const char* name;
        int channel;
        int channelCount;
        std::optional<std::uint16_t> read;
        std::uint16_t write;
    };
    // A nullopt read means the parameter has no address for that channel on that model, and the
    // write is then not compared. alarm2-hi has an address with four channels and none with eight,
    // and pv reads but has a write of 0.
    const Case cases[] = {
        {"pb", 8, 8, 0x472F, 0x102F},
        {"alarm1-delay", 2, 8, 0x4891, 0x1991},
        {"alarm2-hi", 1, 4, 0x4784, 0x1084},
        {"alarm2-hi", 1, 8, std::nullopt, 0},
        {"sv", 5, 4, std::nullopt, 0},
        {"out-hi-limit", 3, 6, 0x4882, 0x4882},
        {"pv", 2, 8, 0x4701, 0},
        {"unit", 0, 3, 0x10F0, 0x10F0},
        {"channel-disable-mask", 0, 8, 0x47F6, 0x10F6},
    };
    for (const Case& c : cases) {
        const auto address = addressOf(*findParameter(c.name), c.channel, c.channelCount);
        // Presence must match before values are compared, so a missing address is never
        // dereferenced below.
        ASSERT_EQ(address.has_value(), c.read.has_value()) << c.name << "." << c.channel;
        if (!address)
            continue;
        EXPECT_EQ(address->read, *c.read) << c.name;
        EXPECT_EQ(address->write, c.write) << c.name;
    }
}

TEST(ParameterCatalogue, ValuesParseAndShowInDisplayUnits) {
    struct Case {
        const char* name;
        int blockEntry;
        const char* typed;
        std::optional<std::uint16_t> word; // nothing: refused
        const char* shown;                 // how the word shows again
        RefusedValue::Why refusedAs = RefusedValue::Why::NotAValue;
    };
    constexpr auto kOutOfRange = RefusedValue::Why::OutOfRange;
    // A word means accepted and shown back as the shown text; nullopt means refused with
    // refusedAs, NotAValue unless given. Worked: range-lo "-12.5" at one decimal is -125, stored
    // as 0xFF83 (65411 − 65536). sv "7" becomes 70 and shows as "7.0". sv "1.25" has more decimals
    // than sv shows and is refused, not rounded.
    const Case cases[] = {
        {"range-hi", 1, "1300.0", 13000, "1300.0"},
        {"range-lo", 1, "-12.5", 0xFF83, "-12.5"},
        {"sv", 1, "7", 70, "7.0"},
        {"p-coeff", 1, "1.5", 150, "1.50"},
        {"ti", 1, "240", 240, "240"},
        {"input-type", 1, "pt100", 12, "Pt100"},
        {"input-type", 1, "K", 0, "K Type"},
        {"input-type", 1, "14", 14, "Cu50"},
        {"alarm1-mode", 1, "ct upper/lower limit", 13, "CT Upper/Lower Limit"},
        {"run-mode", 1, "hold", 3, "HOLD"},
        {"control-method", 1, "on-off", 1, "ON-OFF"},
        {"unit", 1, "F", 0, "F"},
        {"start-pattern", 1, "7", 7, "7"},
        // Refused before anything is sent.
        {"sv", 1, "7000.0", std::nullopt, "", kOutOfRange},
        {"sv", 1, "99999", std::nullopt, "", kOutOfRange},
        {"sv", 1, "1.25", std::nullopt, ""},
        {"sv", 1, "12a", std::nullopt, ""},
        {"sv", 1, "abc", std::nullopt, ""},
        {"sv", 1, "", std::nullopt, ""},
        {"input-type", 1, "15", std::nullopt, "", kOutOfRange},
        {"input-type", 1, "X Type", std::nullopt, ""},
        {"alarm1-mode", 5, "13", std::nullopt, "", kOutOfRange},
        {"start-step", 1, "8", std::nullopt, "", kOutOfRange},
        {"channel-disable-mask", 1, "256", std::nullopt, "", kOutOfRange},
        {"pv", 1, "20.0", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const CatalogueEntry& entry = *findParameter(c.name);
        // The block entry matters: alarm1-mode accepts 13 at entry 1 but refuses it at entry 5,
        // and input-type takes a name in any case or its number.
        const auto parsed = parseDisplayValue(entry, c.blockEntry, c.typed);
        const auto* word = std::get_if<std::uint16_t>(&parsed);
        ASSERT_EQ(word != nullptr, c.word.has_value()) << c.name << " \"" << c.typed << "\"";
        if (word == nullptr) {
            const RefusedValue& refused = std::get<RefusedValue>(parsed);
            // Every refusal must carry a reason text beside its category.
            EXPECT_FALSE(refused.reason.empty());
            EXPECT_EQ(refused.why, c.refusedAs) << c.name << " \"" << c.typed << "\": " << refused.reason;
            continue;
        }
        EXPECT_EQ(*word, *c.word) << c.name << " \"" << c.typed << "\"";
        // Round trip: the accepted word shown again must give the expected text, so input-type
        // "14" reads as "Cu50".
        EXPECT_EQ(displayValue(entry, c.blockEntry, *word), c.shown) << c.name;
    }
    // Words a user cannot type still show: 0x8002 on pv reads as a sensor message.
    EXPECT_EQ(displayValue(*findParameter("pv"), 1, 0x8002), "No sensor");
    EXPECT_EQ(displayValue(*findParameter("run-mode"), 1, 5), "5")
        << "a word off the list shows as its number";
}

TEST(ParameterCatalogue, MistypedNamesListCloseOnes) {
    const auto close = closeParameterNames("rang-hi");
    ASSERT_FALSE(close.empty());
    // The closest name comes first; "rang-hi" is one letter short of "range-hi".
    EXPECT_EQ(close.front(), "range-hi");
    EXPECT_EQ(closeParameterNames("alarm1").size(), 4u) << "every alarm 1 parameter starts so";
    // A string close to no name gives an empty list rather than a forced guess.
    EXPECT_TRUE(closeParameterNames("zzzzzzzz").empty());
}

TEST(ParameterCatalogue, ChannelCountFromPresentValues) {
    constexpr std::uint16_t t = 250;
    const std::array<std::uint16_t, 8> eight{t, t, t, t, t, t, t, t};
    // 0x8007 in the last two channels gives six, 0x8003 from channel five on gives four, and
    // 0x8003 in channels four to seven with 0x8007 in channel eight gives three.
    const std::array<std::uint16_t, 8> six{t, t, t, t, t, t, 0x8007, 0x8007};
    const std::array<std::uint16_t, 8> four{t, t, t, t, 0x8003, 0x8003, 0x8003, 0x8003};
    const std::array<std::uint16_t, 8> three{t, t, t, 0x8003, 0x8003, 0x8003, 0x8003, 0x8007};
    EXPECT_EQ(channelCountFromPresentValues(eight), 8);
    EXPECT_EQ(channelCountFromPresentValues(six), 6);
    EXPECT_EQ(channelCountFromPresentValues(four), 4);
    EXPECT_EQ(channelCountFromPresentValues(three), 3);
}

} // namespace
} // namespace qlx8::device
