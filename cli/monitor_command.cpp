#include "backup/backup_file.h"
#include "cli/commands.h"
#include "cli/controller_link.h"
#include "cli/station_sweep.h"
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
#include <vector>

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

// A station being monitored: what its rows' columns are.
struct MonitoredStation {
    int station = 1;
    int channels = 8;
    std::optional<trend::TemperatureUnit> unit;
};

// The channel count and the unit setting, which names the temperature columns, of the station the
// link points at.
MonitoredStation stationColumns(ControllerLink& link) {
    return {link.station(), link.channelCount(),
            link.readOne(device::kTemperatureUnit) != 0 ? trend::TemperatureUnit::Celsius
                                                        : trend::TemperatureUnit::Fahrenheit};
}

// One reading of every channel of the station the link points at.
trend::ScanSample takeSample(ControllerLink& link, const MonitoredStation& station) {
    const int channels = station.channels;
    trend::ScanSample sample;
    sample.time = std::chrono::system_clock::now();
    sample.unit = station.unit;
    sample.station = station.station;
    const auto pv = link.read(device::kPresentValueBase, channels);
    const auto sv = link.read(device::parameterBlock(device::Parameter::SetValue).readBase, channels);
    const auto out1 = link.read(device::parameterBlock(device::Parameter::Output1).readBase, channels);
    const auto out2 = link.read(device::parameterBlock(device::Parameter::Output2).readBase, channels);
    const auto status = link.read(device::kStatusBitsBase, channels);
    for (std::size_t i = 0; i < static_cast<std::size_t>(channels); ++i)
        sample.channels.push_back({pv.at(i), sv.at(i), out1.at(i), out2.at(i), status.at(i)});
    return sample;
}

// A cycle's samples on a terminal; with several stations a STATION column names each row's.
void showTable(const std::vector<trend::ScanSample>& samples, bool several, const std::string& port,
               std::ostream& out) {
    std::vector<std::string> headings{"CH",   "PV",   "SV",     "OUT1 %", "OUT2 %",
                                      "OUT1", "OUT2", "ALARM1", "ALARM2"};
    if (several)
        headings.insert(headings.begin(), "STATION");
    TextTable table(headings);
    const auto onOff = [](std::uint16_t status, device::StatusBit bit) {
        return device::hasStatusBit(status, bit) ? std::string("on") : std::string("-");
    };
    for (const trend::ScanSample& s : samples)
        for (std::size_t i = 0; i < s.channels.size(); ++i) {
            const trend::ChannelWords& c = s.channels[i];
            std::vector<std::string> row{std::to_string(i + 1),
                                         device::presentValueText(c.pv),
                                         device::formatValue(c.sv, 1),
                                         device::formatValue(c.out1, 1),
                                         device::formatValue(c.out2, 1),
                                         onOff(c.status, device::StatusBit::Output1On),
                                         onOff(c.status, device::StatusBit::Output2On),
                                         onOff(c.status, device::StatusBit::Alarm1),
                                         onOff(c.status, device::StatusBit::Alarm2)};
            if (several)
                row.insert(row.begin(), std::to_string(s.station));
            table.add(row);
        }
    const std::string time = samples.empty() ? std::string() : trend::isoTime(samples.front().time);
    out << "\x1b[H\x1b[J" << port << "  " << time << "  (Ctrl-C ends)\n\n";
    table.print(out);
    out << std::flush;
}

// Where the samples go: CSV to the file when one is named (the trend window's log: a full disk
// leaves whole rows, a removed file stops it), else to stdout when it is a file or a pipe; a table
// when stdout is a terminal.
class MonitorOutputs {
public:
    MonitorOutputs(const std::string& csvFile, bool several, std::ostream& out)
        : live_(::isatty(STDOUT_FILENO) != 0), several_(several), out_(out) {
        if (!csvFile.empty())
            csvFile_.emplace(csvFile, trend::RotationRule{});
        csvOut_ = csvFile_ || live_ ? nullptr : &out;
    }

    // CSV rows share one header: the stations must agree on the channel count and the unit.
    void begin(const std::vector<MonitoredStation>& stations) {
        if (!csvFile_ && csvOut_ == nullptr)
            return;
        const MonitoredStation& first = stations.front();
        for (const MonitoredStation& other : stations)
            if (other.channels != first.channels || other.unit != first.unit)
                throw CommandError(ExitStatus::Usage,
                                   "stations " + std::to_string(first.station) + " and " +
                                       std::to_string(other.station) +
                                       " differ in channel count or temperature unit, so their rows "
                                       "cannot share one CSV header; monitor them one at a time");
        if (csvOut_ != nullptr)
            writeOut(trend::csvHeader(first.channels, first.unit));
    }

    void add(const std::vector<trend::ScanSample>& samples, const std::string& port) {
        for (const trend::ScanSample& sample : samples) {
            if (csvFile_) {
                if (const std::optional<std::string> error = csvFile_->write(sample))
                    throw CommandError(ExitStatus::File, *error);
            }
            if (csvOut_ != nullptr)
                writeOut(trend::csvRow(sample));
        }
        if (live_)
            showTable(samples, several_, port, out_);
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
    bool several_;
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

ExitStatus runMonitor(const Connection& connection, const MonitorRequest& request, std::ostream& out) {
    if (request.interval < std::chrono::milliseconds(100))
        throw CommandError(ExitStatus::Usage, "--interval takes at least 0.1 seconds");
    ControllerLink link(connection);
    const bool several = connection.stations.size() > 1;
    // Stations that do not answer at the start are named and left out; with one station that ends
    // the monitor.
    StationSweep sweep(link, connection.stations, std::cerr);
    std::vector<MonitoredStation> stations;
    for (const int station : connection.stations)
        sweep.run(station, [&] { stations.push_back(stationColumns(link)); });
    if (stations.empty())
        return sweep.status();
    MonitorOutputs outputs(request.csvFile, several, out);
    outputs.begin(stations);

    const InterruptWatch watch;
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    std::vector<trend::ScanSample> samples;
    while (!interrupted) {
        if (request.duration && std::chrono::steady_clock::now() - start >= *request.duration)
            break;
        // With several stations one that misses a cycle has no row in it and the others go on;
        // with one, its failure ends the monitor.
        samples.clear();
        for (const MonitoredStation& station : stations) {
            if (!several) {
                samples.push_back(takeSample(link, station));
                continue;
            }
            sweep.run(station.station, [&] { samples.push_back(takeSample(link, station)); });
        }
        outputs.add(samples, link.portLabel());
        next += request.interval;
        const auto now = std::chrono::steady_clock::now();
        if (next > now)
            link.idle(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now),
                [] { return interrupted.load(); }, watch.event());
        else
            next = now;
    }
    return sweep.status();
}

} // namespace qlx8::cli
