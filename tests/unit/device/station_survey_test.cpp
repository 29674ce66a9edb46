/*
 * Drives a StationSurvey over a scripted line and checks what it lists. A helper pulls each read
 * with next() and answers it through take() with the outcome the script gives for that address,
 * plus canned words. The tests then check finished(), judged() and the stations found() keeps, in
 * address order.
 */
#include "device/register_map.h"
#include "device/station_survey.h"

#include <gtest/gtest.h>

#include <map>

namespace qlx8::device {
namespace {

// What each address does when asked: the outcomes of its reads in turn (the last one repeats).
using Script = std::map<int, std::vector<SurveyOutcome>>;

std::vector<FoundStation> surveyed(const std::vector<int>& addresses, const Script& script) {
    StationSurvey survey(addresses);
    std::map<int, std::size_t> asked;
    const std::vector<std::uint16_t> version{0x0214};
    // Four values, then four kNotFoundCode words; the first test expects 4 channels and only 250
    // to 253 kept, so the not-found words are not counted as channels.
    const std::vector<std::uint16_t> presentValues{
        250, 251, 252, 253, kNotFoundCode, kNotFoundCode, kNotFoundCode, kNotFoundCode};
    // The guard of 1000 rounds stops a survey that never stops asking, so the test fails on
    // finished() instead of hanging.
    for (int guard = 0; guard < 1000 && survey.next(); ++guard) {
        const SurveyRead read = *survey.next();
        const auto it = script.find(read.station);
        SurveyOutcome outcome = SurveyOutcome::Silent;
        if (it != script.end()) {
            // n counts the earlier reads of this station, and min holds the index at the last
            // outcome. For example, {Answered, Silent} gives Answered once and then Silent on
            // every later read.
            const std::size_t n = asked[read.station]++;
            outcome = it->second[std::min(n, it->second.size() - 1)];
        }
        // A read of the firmware version register gets the single version word, and any other read
        // gets the eight present values; only Answered outcomes carry words.
        const bool versionRead = read.request.registerAddress == kFirmwareVersion;
        survey.take(outcome, outcome == SurveyOutcome::Answered
                                 ? std::span<const std::uint16_t>(versionRead ? version : presentValues)
                                 : std::span<const std::uint16_t>{});
    }
    EXPECT_TRUE(survey.finished());
    EXPECT_EQ(survey.judged(), addresses.size());
    return survey.found();
}

TEST(StationSurvey, ListsWhatAnsweredAtEachAddress) {
    const Script script{
        {2, {SurveyOutcome::Answered}},
        {5, {SurveyOutcome::Damaged, SurveyOutcome::Answered}}, // one damaged answer is noise
        {7, {SurveyOutcome::Damaged}},                          // only damaged answers: two talk at once
        {9, {SurveyOutcome::Refused}},
        {11, {SurveyOutcome::Answered, SurveyOutcome::Silent}}, // gone again after its version
    };
    // Addresses 1 and 3 are not in the script and stay Silent, and 11 goes silent after its
    // version, so none of the three is listed.
    const std::vector<FoundStation> found = surveyed({1, 2, 3, 5, 7, 9, 11}, script);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].address, 2);
    EXPECT_EQ(found[0].presence, StationPresence::Controller);
    EXPECT_EQ(found[0].firmware, 0x0214);
    EXPECT_EQ(found[0].channels, 4);
    EXPECT_EQ(found[0].presentValues, (std::vector<std::uint16_t>{250, 251, 252, 253}));
    EXPECT_EQ(found[1].address, 5);
    EXPECT_EQ(found[1].presence, StationPresence::Controller);
    EXPECT_EQ(found[2].address, 7);
    EXPECT_EQ(found[2].presence, StationPresence::Collision);
    EXPECT_TRUE(found[2].presentValues.empty());
    EXPECT_EQ(found[3].address, 9);
    EXPECT_EQ(found[3].presence, StationPresence::Refused);
}

TEST(StationSurvey, AnAnswerOfTheWrongSizeIsNoController) {
    // take() gets a two-word answer with no next() call first; the survey judges station 4 from it
    // alone, finishes, and lists it as Refused.
    StationSurvey survey({4});
    const std::vector<std::uint16_t> twoWords{1, 2};
    survey.take(SurveyOutcome::Answered, twoWords);
    EXPECT_TRUE(survey.finished());
    ASSERT_EQ(survey.found().size(), 1u);
    EXPECT_EQ(survey.found()[0].presence, StationPresence::Refused);
}

} // namespace
} // namespace qlx8::device
