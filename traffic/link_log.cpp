/*
 * Writes the link's diagnostic lines to one stream, each starting with kPrefix. Sent requests and
 * stray frames are written at once. An ended transaction goes through last_, which builds its
 * record and hands it to beforeAppend, where it is written in the traffic monitor's words.
 */
#include "traffic/link_log.h"

#include "traffic/transaction_words.h"

#include <string_view>

namespace qlx8::traffic {

namespace {

constexpr std::string_view kPrefix = "qlx8 link: ";

} // namespace

LinkLog::LinkLog(std::ostream& out) : out_(out) {
    // Without this listener, last_ would build records that beforeAppend never sees, and ended
    // transactions would print nothing.
    last_.setListener(this);
}

void LinkLog::requestSent(const modbus::Outgoing& outgoing, const modbus::Frame& frame, modbus::Mode mode) {
    out_ << kPrefix << "sent " << rawFrame(frame, mode) << " (" << outgoing.diagnostic << ")" << std::endl;
    last_.requestSent(outgoing, frame, mode);
}

void LinkLog::transactionEnded(const modbus::TransactionEnd& end) {
    last_.transactionEnded(end);
}

void LinkLog::strayFrame(const modbus::Frame& frame, modbus::Mode mode) {
    out_ << kPrefix << "thrown away, wrong transaction id: " << rawFrame(frame, mode) << std::endl;
}

void LinkLog::beforeAppend(const TrafficRecord& record) {
    const TransactionWords words = describe(record);
    out_ << kPrefix << words.outcome << " after " << words.roundTrip << ": " << words.direction << " "
         << words.registers;
    if (!words.values.empty())
        out_ << " " << words.values;
    out_ << " (" << words.belongsTo << ")";
    if (!record.received.empty())
        out_ << ", received " << rawFrame(record.received, record.mode);
    out_ << std::endl;
}

bool linkLogWanted(bool logLinkOption, const char* qlx8LogVariable) {
    if (logLinkOption)
        return true;
    std::string_view categories = qlx8LogVariable == nullptr ? std::string_view() : qlx8LogVariable;
    // Takes one comma-separated name per pass: for "modbus,link" the first pass compares "modbus",
    // the second compares "link" and returns true; a null or empty variable gives false.
    while (!categories.empty()) {
        const std::size_t comma = categories.find(',');
        if (categories.substr(0, comma) == "link")
            return true;
        categories = comma == std::string_view::npos ? std::string_view() : categories.substr(comma + 1);
    }
    return false;
}

} // namespace qlx8::traffic
