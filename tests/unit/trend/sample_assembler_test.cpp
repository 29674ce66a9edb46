#include "device/register_map.h"
#include "modbus/link_state.h"
#include "trend/sample_assembler.h"

#include <gtest/gtest.h>

using namespace qlx8;
using namespace std::chrono_literals;

namespace {

// Answers the way the engine hands them over: the step, the link as the request was made, the words.
struct Scan {
    std::vector<trend::ScanSample> samples;
    std::chrono::system_clock::time_point now{std::chrono::sys_days(std::chrono::year(2026) / 12 / 12)};
    trend::SampleAssembler assembler{[this](const trend::ScanSample& s) { samples.push_back(s); },
                                     [this] { return now; }};
    modbus::LinkState link;

    Scan() { link.channelCount = 2; }

    void answer(int step, std::initializer_list<std::uint16_t> values) {
        modbus::RegisterWords words{};
        std::copy(values.begin(), values.end(), words.begin());
        assembler.scanAnswer(step, link, words, static_cast<int>(values.size()));
    }
    // Steps 0 to 6 of a plain cycle.
    void plainCycle(std::uint16_t pv) {
        link.alternateCycle = false;
        answer(0, {pv, static_cast<std::uint16_t>(pv + 1)});
        answer(1, {1000, 1100});
        answer(2, {250, 0});
        answer(3, {0, 500});
        answer(4, {0x40 | 0x10, 0x20});
        answer(5, {0});
        answer(6, {0});
    }
};

TEST(SampleAssembler, OneSamplePerCycleWithTheValuesOfItsSteps) {
    Scan scan;
    scan.link.line.station = 7; // where the requests went
    scan.plainCycle(215);
    ASSERT_EQ(scan.samples.size(), 1u);
    const trend::ScanSample& s = scan.samples[0];
    EXPECT_EQ(s.time, scan.now);
    EXPECT_EQ(s.station, 7);
    ASSERT_EQ(s.channels.size(), 2u);
    EXPECT_EQ(s.channels[0].pv, 215);
    EXPECT_EQ(s.channels[1].pv, 216);
    EXPECT_EQ(s.channels[1].sv, 1100);
    EXPECT_EQ(s.channels[0].out1, 250);
    EXPECT_EQ(s.channels[1].out2, 500);
    EXPECT_EQ(s.channels[0].status, 0x50);
    EXPECT_FALSE(s.unit);
    const trend::TrendRow row = trend::valuesOf(s);
    EXPECT_DOUBLE_EQ(*row.channels[0].pv, 21.5);
    EXPECT_DOUBLE_EQ(row.channels[1].sv, 110.0);
}

// The alternate cycle reads other blocks at steps 1, 4 and 5 (and the unit at level 0 in its
// second rotation); the set values and status bits keep their last reading.
TEST(SampleAssembler, AlternateCyclesKeepTheLastSetValuesAndBringTheUnit) {
    Scan scan;
    scan.plainCycle(200);
    scan.link.alternateCycle = true;
    scan.link.alternatePhase = 1;
    scan.answer(0, {300, 301});
    scan.answer(1, {1200, 1300}); // phase 1 reads the set values here too
    scan.answer(2, {1, 2});
    scan.answer(3, {3, 4});
    scan.answer(4, {77, 78, 79, 80}); // CT currents
    scan.answer(5, {0});              // the unit: Fahrenheit
    ASSERT_EQ(scan.samples.size(), 2u);
    EXPECT_EQ(scan.samples[1].channels[0].pv, 300);
    EXPECT_EQ(scan.samples[1].channels[1].sv, 1300);
    EXPECT_EQ(scan.samples[1].channels[0].status, 0x50);
    scan.plainCycle(400);
    ASSERT_EQ(scan.samples.size(), 3u);
    EXPECT_EQ(scan.samples[2].unit, trend::TemperatureUnit::Fahrenheit);
}

// The trend breaks its lines where a link ended: the first sample of each link says so.
TEST(SampleAssembler, TheFirstSampleOfEachLinkIsMarked) {
    Scan scan;
    scan.plainCycle(200);
    scan.plainCycle(201);
    scan.assembler.linkEnded();
    scan.plainCycle(202);
    scan.plainCycle(203);
    std::vector<bool> first;
    for (const trend::ScanSample& s : scan.samples)
        first.push_back(s.firstOfLink);
    EXPECT_EQ(first, (std::vector<bool>{true, false, true, false}));
}

// Another controller chosen: its first sample starts a new line and carries no unit of the old one.
TEST(SampleAssembler, AfterASwitchTheOldControllersUnitIsForgotten) {
    Scan scan;
    scan.link.alternateCycle = true;
    scan.link.alternatePhase = 1;
    scan.answer(5, {1}); // phase 1 reads the unit: Celsius
    scan.plainCycle(200);
    ASSERT_EQ(scan.samples.back().unit, trend::TemperatureUnit::Celsius);
    scan.assembler.controllerSwitched();
    scan.link.line.station = 2;
    scan.plainCycle(300);
    ASSERT_EQ(scan.samples.size(), 2u);
    EXPECT_TRUE(scan.samples[1].firstOfLink);
    EXPECT_EQ(scan.samples[1].station, 2);
    EXPECT_FALSE(scan.samples[1].unit);
}

struct LostCase {
    const char* name;
    std::vector<int> answered; // steps of the second cycle that were answered
    std::size_t samples;
};

class SampleAssemblerLost : public ::testing::TestWithParam<LostCase> {};

// A cycle whose later answers were lost completes with the next present values; one whose present
// values were lost gives no sample; after the link ended nothing is sampled until every quantity
// was read again.
TEST_P(SampleAssemblerLost, CyclesWithLostAnswers) {
    Scan scan;
    scan.plainCycle(100);
    for (const int step : GetParam().answered) {
        if (step < 0)
            scan.assembler.linkEnded();
        else
            scan.answer(step, {step == 0 ? std::uint16_t(123) : std::uint16_t(0), 0});
    }
    scan.answer(0, {124, 0}); // the next cycle's present values
    EXPECT_EQ(scan.samples.size(), GetParam().samples);
    if (scan.samples.size() == 2) {
        EXPECT_EQ(scan.samples[1].channels[0].pv, 123);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleAssemblerLost,
                         ::testing::Values(LostCase{"StatusLost", {0, 1, 2, 3}, 2},
                                           LostCase{"PresentValuesLost", {1, 2, 3, 4, 5, 6}, 1},
                                           LostCase{"LinkEndedMidCycle", {0, 1, -1}, 1},
                                           LostCase{"LinkEndedThenWholeCycle", {-1, 0, 1, 2, 3, 4}, 2},
                                           LostCase{"LinkEndedThenNoStatus", {-1, 0, 1, 2, 3}, 1}),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
