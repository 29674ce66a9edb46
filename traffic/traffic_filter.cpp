/*
 * Lists the outcome filters the monitor offers, with their labels and in a fixed order, and
 * decides whether a transaction's outcome passes a given filter.
 */
#include "traffic/traffic_filter.h"

#include <array>

namespace qlx8::traffic {

namespace {

// This order is the order the monitor offers. filterChoices returns a view of this static array,
// which lives as long as the program.
constexpr auto kChoices = std::to_array<FilterChoice>({
    {OutcomeFilter::All, "All transactions"},
    {OutcomeFilter::Problems, "Problems only"},
    {OutcomeFilter::Answers, "Answers"},
    {OutcomeFilter::Exceptions, "Exceptions"},
    {OutcomeFilter::TimeOuts, "Time-outs"},
    {OutcomeFilter::BadFrames, "Bad frames"},
});

} // namespace

std::span<const FilterChoice> filterChoices() {
    return kChoices;
}

bool passes(OutcomeFilter filter, modbus::TransactionOutcome outcome) {
    using modbus::TransactionOutcome;
    switch (filter) {
    case OutcomeFilter::All:
        return true;
    case OutcomeFilter::Problems:
        // Anything but an answer passes, so exceptions, time-outs and bad frames all show.
        return outcome != TransactionOutcome::Answer;
    case OutcomeFilter::Answers:
        return outcome == TransactionOutcome::Answer;
    case OutcomeFilter::Exceptions:
        return outcome == TransactionOutcome::Exception;
    case OutcomeFilter::TimeOuts:
        return outcome == TransactionOutcome::TimedOut;
    case OutcomeFilter::BadFrames:
        return outcome == TransactionOutcome::BadFrame;
    }
    // A filter value outside the listed ones passes everything, as All does.
    return true;
}

} // namespace qlx8::traffic
