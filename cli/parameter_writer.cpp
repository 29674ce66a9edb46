/*
 * Checks typed values against a parameter's catalogue entry, then writes them one at a time with a
 * read before and a read-back after. assignmentOf turns text into a word before anything is sent.
 * writeAssignments keeps a list of confirmed labels, so that when one write fails, the thrown
 * error names the failed parameter, what was written and what was not.
 */
#include "cli/parameter_writer.h"

#include "cli/command_error.h"
#include "cli/controller_link.h"

#include <variant>

namespace qlx8::cli {

Assignment assignmentOf(const ParameterRef& ref, const device::ParameterAddress& address,
                        const std::string& text) {
    if (!ref.entry->writable())
        throw CommandError(ExitStatus::Usage, ref.label() + " is read only");
    const auto parsed = device::parseDisplayValue(*ref.entry, address.blockEntry, text);
    // An out-of-range value exits with the refused status; any other refusal of the text exits
    // with the usage status.
    if (const auto* refused = std::get_if<device::RefusedValue>(&parsed))
        throw CommandError(refused->why == device::RefusedValue::Why::OutOfRange ? ExitStatus::Refused
                                                                                 : ExitStatus::Usage,
                           ref.label() + ": " + refused->reason + "; nothing was written");
    return {ref, address, std::get<std::uint16_t>(parsed)};
}

void writeAssignments(ControllerLink& link, const std::vector<Assignment>& assignments,
                      const std::function<void(const WriteReport&)>& written) {
    std::vector<std::string> done;
    const auto joined = [](const std::vector<std::string>& labels) {
        std::string text;
        for (const std::string& label : labels)
            text += (text.empty() ? "" : ", ") + label;
        return text.empty() ? std::string("none") : text;
    };
    const auto stopped = [&](std::size_t failed, const std::string& why) {
        std::vector<std::string> notWritten;
        // The failed assignment counts as not written unless the catch has already added it to
        // done as echoed; in that case listing starts after it. Example: with three assignments
        // and a read-back failure at index 1 after its echo, done has size 2 > 1, so "not written"
        // starts at index 2. A read-back mismatch is thrown as refused and is never added, so that
        // assignment is listed as not written.
        for (std::size_t i = done.size() > failed ? failed + 1 : failed; i < assignments.size(); ++i)
            notWritten.push_back(assignments[i].ref.label());
        return assignments[failed].ref.label() + ": " + why + "\n  written: " + joined(done) +
               "\n  not written: " + joined(notWritten);
    };
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        const Assignment& assignment = assignments[i];
        const int entry = assignment.address.blockEntry;
        bool echoed = false;
        try {
            const std::uint16_t before = link.readOne(assignment.address.read);
            link.write(assignment.address.write, assignment.word);
            // Set only once the write call returns, so a later read failure is reported as echoed
            // instead of as not written.
            echoed = true;
            const std::uint16_t after = link.readOne(assignment.address.read);
            if (after != assignment.word)
                throw CommandError(
                    ExitStatus::Refused,
                    "the controller kept " + device::displayValue(*assignment.ref.entry, entry, after) +
                        " instead of " + device::displayValue(*assignment.ref.entry, entry, assignment.word));
            done.push_back(assignment.ref.label());
            written({assignment.ref.label(), device::displayValue(*assignment.ref.entry, entry, before),
                     device::displayValue(*assignment.ref.entry, entry, after)});
        } catch (const CommandError& error) {
            if (echoed && error.status() != ExitStatus::Refused)
                done.push_back(assignment.ref.label() + " (echoed, read-back failed)");
            throw CommandError(error.status(), stopped(i, error.what()));
        }
    }
}

} // namespace qlx8::cli
