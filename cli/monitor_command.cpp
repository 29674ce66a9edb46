#include "backup/backup_file.h"
#include "cli/commands.h"
#include "cli/controller_link.h"
#include "cli/text_table.h"
#include "device/register_map.h"
#include "device/value_format.h"
#include "files/error_text.h"
#include "serial/unique_fd.h"
#include "trend/csv_format.h"
#include "trend/csv_log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qlx8::cli {

namespace {

std::atomic<bool> interrupted{false};
// Written when interrupted, so the wait between samples ends at once whichever thread took the signal.
std::atomic<int> interruptEvent{-1};

extern "C" void onInterrupt(int) {
    const int savedErrno = errno;
    interrupted = true;
    const std::uint64_t one = 1;
    const ssize_t written = ::write(interruptEvent.load(), &one, sizeof one);
    static_cast<void>(written);
    errno = savedErrno;
}

// One reading of every channel.
trend::ScanSample takeSample(ControllerLink& link, int channels, std::optional<trend::TemperatureUnit> unit) {
    trend::ScanSample sample;
    sample.time = std::chrono::system_clock::now();
    sample.unit = unit;
    const auto pv = link.read(device::kPresentValueBase, channels);
    const auto sv = link.read(device::parameterBlock(device::Parameter::SetValue).readBase, channels);
    const auto out1 = link.read(device::parameterBlock(device::Parameter::Output1).readBase, channels);
    const auto out2 = link.read(device::parameterBlock(device::Parameter::Output2).readBase, channels);
    const auto status = link.read(device::kStatusBitsBase, channels);
    for (std::size_t i = 0; i < static_cast<std::size_t>(channels); ++i)
        sample.channels.push_back({pv.at(i), sv.at(i), out1.at(i), out2.at(i), status.at(i)});
    return sample;
}

std::string pvText(std::uint16_t word) {
    if (const auto error = device::pvErrorText(word))
        return std::string(*error);
    return device::formatValue(word, 1);
}

void showTable(const trend::ScanSample& s, const std::string& port, std::ostream& out) {
    TextTable table({"CH", "PV", "SV", "OUT1 %", "OUT2 %", "OUT1", "OUT2", "ALARM1", "ALARM2"});
    const auto onOff = [](std::uint16_t status, device::StatusBit bit) {
        return device::hasStatusBit(status, bit) ? std::string("on") : std::string("-");
    };
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
        const trend::ChannelWords& c = s.channels[i];
        table.add({std::to_string(i + 1), pvText(c.pv), device::formatValue(c.sv, 1),
                   device::formatValue(c.out1, 1), device::formatValue(c.out2, 1),
                   onOff(c.status, device::StatusBit::Output1On),
                   onOff(c.status, device::StatusBit::Output2On), onOff(c.status, device::StatusBit::Alarm1),
                   onOff(c.status, device::StatusBit::Alarm2)});
    }
    out << "\x1b[H\x1b[J" << port << "  " << trend::isoTime(s.time) << "  (Ctrl-C ends)\n\n";
    table.print(out);
    out << std::flush;
}

// Where the samples go: CSV to the file when one is named (the trend window's log: a full disk
// leaves whole rows, a removed file stops it), else to stdout when it is a file or a pipe; a table
// when stdout is a terminal.
class MonitorOutputs {
public:
    MonitorOutputs(const std::string& csvFile, std::ostream& out)
        : live_(::isatty(STDOUT_FILENO) != 0), out_(out) {
        if (!csvFile.empty())
            csvFile_.emplace(csvFile, trend::RotationRule{});
        csvOut_ = csvFile_ || live_ ? nullptr : &out;
    }

    void begin(int channels, std::optional<trend::TemperatureUnit> unit) {
        if (csvOut_ != nullptr)
            writeOut(trend::csvHeader(channels, unit));
    }

    void add(const trend::ScanSample& sample, const std::string& port) {
        if (csvFile_) {
            if (const std::optional<std::string> error = csvFile_->write(sample))
                throw CommandError(ExitStatus::File, *error);
        }
        if (csvOut_ != nullptr)
            writeOut(trend::csvRow(sample));
        if (live_)
            showTable(sample, port, out_);
    }

private:
    void writeOut(const std::string& text) {
        errno = 0;
        if (!(*csvOut_ << text << std::flush))
            throw CommandError(ExitStatus::File,
                               std::string("cannot write the CSV rows to standard output: ") +
                                   (errno != 0 ? files::errorText(errno) : "the output refused them"));
    }

    std::optional<trend::CsvLog> csvFile_;
    bool live_;
    std::ostream& out_;
    std::ostream* csvOut_;
};

// Ctrl-C and SIGTERM end the monitor while one of these lives; the handlers it found are put back.
class InterruptWatch {
public:
    InterruptWatch() {
        interrupted = false;
        event_ = serial::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        interruptEvent = event_.get();
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~InterruptWatch() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        interruptEvent = -1;
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Written when interrupted. Without it (no descriptor left) Ctrl-C still ends the monitor,
    // by the next sample.
    int event() const { return event_.get(); }

private:
    serial::UniqueFd event_;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

} // namespace

void runMonitor(const Connection& connection, const MonitorRequest& request, std::ostream& out) {
    if (request.interval < std::chrono::milliseconds(100))
        throw CommandError(ExitStatus::Usage, "--interval takes at least 0.1 seconds");
    ControllerLink link(connection);
    const int channels = link.channelCount();
    // The unit setting names the temperature columns.
    const std::optional<trend::TemperatureUnit> unit = link.read(device::kTemperatureUnit, 1).at(0) != 0
                                                           ? trend::TemperatureUnit::Celsius
                                                           : trend::TemperatureUnit::Fahrenheit;
    MonitorOutputs outputs(request.csvFile, out);
    outputs.begin(channels, unit);

    const InterruptWatch watch;
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (!interrupted) {
        if (request.duration && std::chrono::steady_clock::now() - start >= *request.duration)
            break;
        outputs.add(takeSample(link, channels, unit), link.portLabel());
        next += request.interval;
        const auto now = std::chrono::steady_clock::now();
        if (next > now)
            link.idle(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now),
                [] { return interrupted.load(); }, watch.event());
        else
            next = now;
    }
}

} // namespace qlx8::cli
