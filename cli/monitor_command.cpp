#include "backup/backup_file.h"
#include "cli/commands.h"
#include "cli/controller_link.h"
#include "cli/text_table.h"
#include "device/register_map.h"
#include "device/value_format.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace qlx8::cli {

namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) {
    interrupted = true;
}

// One reading of every channel.
struct Sample {
    std::string time;
    std::vector<std::uint16_t> pv, sv, out1, out2, status;
};

Sample takeSample(ControllerLink& link, int channels) {
    Sample sample;
    sample.time = backup::isoTimeNowPrecise();
    sample.pv = link.read(device::kPresentValueBase, channels);
    sample.sv = link.read(device::parameterBlock(device::Parameter::SetValue).readBase, channels);
    sample.out1 = link.read(device::parameterBlock(device::Parameter::Output1).readBase, channels);
    sample.out2 = link.read(device::parameterBlock(device::Parameter::Output2).readBase, channels);
    sample.status = link.read(device::kStatusBitsBase, channels);
    return sample;
}

std::string pvText(std::uint16_t word) {
    if (const auto error = device::pvErrorText(word))
        return std::string(*error);
    return device::formatValue(word, 1);
}

std::string flag(std::uint16_t status, device::StatusBit bit) {
    return device::hasStatusBit(status, bit) ? "1" : "0";
}

std::string csvHeader(int channels) {
    std::string line = "time";
    for (int c = 1; c <= channels; ++c)
        for (const char* column : {"pv", "sv", "out1", "out2", "out1-on", "out2-on", "alarm1", "alarm2"})
            line += "," + std::string(column) + "." + std::to_string(c);
    return line + "\n";
}

std::string csvRow(const Sample& s) {
    std::string line = s.time;
    for (std::size_t i = 0; i < s.pv.size(); ++i) {
        // An error code has no temperature; its cell stays empty so the column stays numeric.
        line += "," + (device::pvErrorText(s.pv[i]) ? std::string() : device::formatValue(s.pv[i], 1));
        line += "," + device::formatValue(s.sv[i], 1) + "," + device::formatValue(s.out1[i], 1) + "," +
                device::formatValue(s.out2[i], 1);
        for (const auto bit : {device::StatusBit::Output1On, device::StatusBit::Output2On,
                               device::StatusBit::Alarm1, device::StatusBit::Alarm2})
            line += "," + flag(s.status[i], bit);
    }
    return line + "\n";
}

void showTable(const Sample& s, const std::string& port, std::ostream& out) {
    TextTable table({"CH", "PV", "SV", "OUT1 %", "OUT2 %", "OUT1", "OUT2", "ALARM1", "ALARM2"});
    const auto onOff = [](std::uint16_t status, device::StatusBit bit) {
        return device::hasStatusBit(status, bit) ? std::string("on") : std::string("-");
    };
    for (std::size_t i = 0; i < s.pv.size(); ++i)
        table.add({std::to_string(i + 1), pvText(s.pv[i]), device::formatValue(s.sv[i], 1),
                   device::formatValue(s.out1[i], 1), device::formatValue(s.out2[i], 1),
                   onOff(s.status[i], device::StatusBit::Output1On),
                   onOff(s.status[i], device::StatusBit::Output2On),
                   onOff(s.status[i], device::StatusBit::Alarm1),
                   onOff(s.status[i], device::StatusBit::Alarm2)});
    out << "\x1b[H\x1b[J" << port << "  " << s.time << "  (Ctrl-C ends)\n\n";
    table.print(out);
    out << std::flush;
}

} // namespace

void runMonitor(const Connection& connection, const MonitorRequest& request, std::ostream& out) {
    if (request.interval < std::chrono::milliseconds(100))
        throw CommandError(ExitStatus::Usage, "--interval takes at least 0.1 seconds");
    ControllerLink link(connection);
    const int channels = link.channelCount();

    std::ofstream csvFile;
    if (!request.csvFile.empty()) {
        csvFile.open(request.csvFile, std::ios::trunc);
        if (!csvFile)
            throw CommandError(ExitStatus::File, "cannot write " + request.csvFile);
    }
    const bool live = ::isatty(STDOUT_FILENO) != 0;
    // CSV goes to the file when one is named, else to stdout when it is a file or a pipe.
    std::ostream* csv = csvFile.is_open() ? static_cast<std::ostream*>(&csvFile) : (live ? nullptr : &out);
    if (csv != nullptr)
        *csv << csvHeader(channels) << std::flush;

    interrupted = false;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    ::sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{};
    ::sigaction(SIGINT, &action, &oldInt);
    ::sigaction(SIGTERM, &action, &oldTerm);
    const auto restoreSignals = [&] {
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGTERM, &oldTerm, nullptr);
    };

    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    try {
        while (!interrupted) {
            if (request.duration && std::chrono::steady_clock::now() - start >= *request.duration)
                break;
            const Sample sample = takeSample(link, channels);
            if (csv != nullptr) {
                *csv << csvRow(sample) << std::flush;
                if (!*csv)
                    throw CommandError(ExitStatus::File, "cannot write the CSV rows");
            }
            if (live)
                showTable(sample, link.portLabel(), out);
            next += request.interval;
            const auto now = std::chrono::steady_clock::now();
            if (next > now)
                link.idle(std::chrono::duration_cast<std::chrono::milliseconds>(next - now),
                          [] { return interrupted.load(); });
            else
                next = now;
        }
    } catch (...) {
        restoreSignals();
        throw;
    }
    restoreSignals();
}

} // namespace qlx8::cli
