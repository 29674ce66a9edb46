/*
 * Turns the log into tab-separated text and writes it to a file. trafficText puts the counters
 * line first, then the header, then one trafficLine for each ring record from oldest to newest.
 * Each line takes its columns from describe and adds both raw frames. saveText writes a finished
 * text atomically and turns a failure into a message.
 */
#include "traffic/traffic_export.h"

#include "files/atomic_write.h"
#include "traffic/transaction_words.h"

namespace qlx8::traffic {

std::string trafficHeader() {
    return "time\tdirection\tbelongs to\tregisters\tvalues\tround trip\toutcome\trequest\tanswer";
}

std::string trafficLine(const TrafficRecord& record) {
    const TransactionWords words = describe(record);
    return words.time + '\t' + words.direction + '\t' + words.belongsTo + '\t' + words.registers + '\t' +
           words.values + '\t' + words.roundTrip + '\t' + words.outcome + '\t' +
           rawFrame(record.requestFrame, record.mode) + '\t' + rawFrame(record.received, record.mode);
}

std::string countersText(const TrafficCounters& counters) {
    std::string line = modbus::describeLine(counters.line);
    // The line knowledge joins the counters only when it has something to say, after "; ", so an
    // empty description leaves the line ending at the exceptions count.
    if (!line.empty())
        line = "; " + line;
    // The stray count appears only once it is above zero.
    return "requests " + std::to_string(counters.requests) + ", answers " + std::to_string(counters.answers) +
           ", time-outs " + std::to_string(counters.timeouts) + ", bad frames " +
           std::to_string(counters.badFrames) + ", exceptions " + std::to_string(counters.exceptions) +
           (counters.strays > 0 ? ", wrong transaction ids " + std::to_string(counters.strays) : "") + line;
}

std::string trafficText(const TrafficLog& log) {
    std::string text = countersText(log.counters()) + '\n' + trafficHeader() + '\n';
    for (std::size_t i = 0; i < log.ring().size(); ++i)
        text += trafficLine(log.ring().at(i)) + '\n';
    return text;
}

std::optional<std::string> saveText(const std::filesystem::path& file, const std::string& text) {
    // A WriteFailure that tests true carries the reason; an empty one means the file was written.
    if (const files::WriteFailure reason = files::writeFileAtomically(file, text))
        return "Cannot write the traffic log to " + file.string() + ": " + *reason;
    return std::nullopt;
}

} // namespace qlx8::traffic
