#pragma once

#include "cli/parameter_values.h"

#include <functional>
#include <string>
#include <vector>

namespace qlx8::cli {

class ControllerLink;

// A value to write to one parameter, checked against its range before anything is sent.
struct Assignment {
    ParameterRef ref;
    device::ParameterAddress address{};
    std::uint16_t word = 0;
};

// Checks typed text for a parameter; throws CommandError (refused) with the reason when the value
// does not fit, (usage) when the parameter is read only.
Assignment assignmentOf(const ParameterRef& ref, const device::ParameterAddress& address,
                        const std::string& text);

struct WriteReport {
    std::string label;
    std::string before;
    std::string after;
};

// Writes the assignments in order, each read before and read back after its write. The first one
// the controller refuses (an exception, or a read-back that differs) stops the rest: throws
// CommandError (refused) listing what was written and what was not. `written` receives each
// write as it is confirmed.
void writeAssignments(ControllerLink& link, const std::vector<Assignment>& assignments,
                      const std::function<void(const WriteReport&)>& written);

} // namespace qlx8::cli
