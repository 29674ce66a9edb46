#pragma once

#include "modbus/transaction_observer.h"

#include <span>
#include <string_view>

namespace qlx8::traffic {

// Which transactions the monitor shows, by outcome.
enum class OutcomeFilter { All, Problems, Answers, Exceptions, TimeOuts, BadFrames };

struct FilterChoice {
    OutcomeFilter filter;
    std::string_view label;
};

// The choices in the order the monitor offers them.
std::span<const FilterChoice> filterChoices();

bool passes(OutcomeFilter filter, modbus::TransactionOutcome outcome);

} // namespace qlx8::traffic
