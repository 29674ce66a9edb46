/*
 * Finds a controller on a port by trying candidate line settings and station addresses in a
 * likely-first order, reading the firmware version at each until one answers. runProbe builds the
 * candidate lines (filtered by the options given) and the address list, then retunes one
 * ControllerLink for every pair. A single answer is shown with the controller's own report of its
 * settings, while an --address list of several stations is surveyed whole at the line that
 * answered. ProbeProgress keeps one try counter and start time across the probe and the survey,
 * and is wiped before any outcome is printed.
 */
#include "cli/commands.h"
#include "cli/controller_link.h"
#include "cli/text_table.h"
#include "device/parameter_catalogue.h"
#include "device/register_map.h"
#include "device/station_survey.h"
#include "line/settings_word.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <unistd.h>

namespace qlx8::cli {

namespace {

// Register of the packed settings word that reportedLine unpacks into line settings.
constexpr std::uint16_t kSettingsWordRegister = 0x4820;
// Time-out per try unless the options give one; kept short because a silent try costs its whole
// time-out, and there can be dozens of lines times each address.
constexpr std::chrono::milliseconds kProbeTimeout{300};
// Progress stays hidden until this long after the probe starts, so quick probes print nothing.
constexpr std::chrono::seconds kQuietPeriod{1};

// Bauds from the most to the least likely.
constexpr std::array<std::uint32_t, 7> kProbeBauds{9600, 19200, 38400, 57600, 115200, 4800, 2400};

// One framing row; its stop bits are not stored but derived by stopBitsFor.
struct Framing {
    modbus::Mode mode;
    std::uint16_t dataBits;
    serial::Parity parity;
};

// Every framing the settings dialog offers, the likely ones first. Stop bits follow the
// dialog's interlock: 8 data bits with parity and 7 without take one and two.
constexpr std::array<Framing, 9> kFramings{{
    {modbus::Mode::Rtu, 8, serial::Parity::None},
    {modbus::Mode::Ascii, 7, serial::Parity::Even},
    {modbus::Mode::Rtu, 8, serial::Parity::Even},
    {modbus::Mode::Ascii, 8, serial::Parity::None},
    {modbus::Mode::Rtu, 8, serial::Parity::Odd},
    {modbus::Mode::Ascii, 7, serial::Parity::Odd},
    {modbus::Mode::Ascii, 7, serial::Parity::None},
    {modbus::Mode::Ascii, 8, serial::Parity::Even},
    {modbus::Mode::Ascii, 8, serial::Parity::Odd},
}};

// Only 7 data bits without parity take two stop bits: 7/None gives 2, while 8/Even and 8/None give
// 1.
std::uint16_t stopBitsFor(std::uint16_t dataBits, serial::Parity parity) {
    return dataBits == 7 && parity == serial::Parity::None ? 2 : 1;
}

// The unsigned char cast keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether a line setting agrees with the line options given (checked for form beforehand).
bool allows(const ConnectionOptions& options, const LineSettings& line) {
    // An option left empty allows any value.
    const auto same = [](const std::string& typed, const std::string& value) {
        return typed.empty() || typed == value;
    };
    // Parity is matched on the first letter of the lowercased option, so "Even" and "e" both match
    // "e".
    const std::string parity = line.parity == serial::Parity::None   ? "n"
                               : line.parity == serial::Parity::Even ? "e"
                                                                     : "o";
    const std::string mode = line.mode == modbus::Mode::Rtu ? "rtu" : "ascii";
    return same(options.baud, std::to_string(line.baud)) &&
           same(options.dataBits, std::to_string(line.dataBits)) &&
           same(options.stopBits, std::to_string(line.stopBits)) && same(lower(options.mode), mode) &&
           (options.parity.empty() || lower(options.parity).substr(0, 1) == parity);
}

// The line settings to try, in order: the saved ones, the controller's defaults, then the rest.
std::vector<LineSettings> lineCandidates(const ConnectionOptions& options) {
    std::vector<LineSettings> lines;
    // Duplicates are compared on every field but the address, so the first occurrence keeps its
    // place in the order; a line the options rule out is dropped.
    const auto add = [&](const LineSettings& line) {
        for (const LineSettings& known : lines)
            if (known.baud == line.baud && known.parity == line.parity && known.dataBits == line.dataBits &&
                known.stopBits == line.stopBits && known.mode == line.mode)
                return;
        if (allows(options, line))
            lines.push_back(line);
    };
    add(savedOrDefaultLine());
    // A default-constructed LineSettings stands for the controller's defaults.
    add(LineSettings{});
    // Seven bauds times nine framings give 63 rows before duplicates and the options thin them
    // out.
    for (const std::uint32_t baud : kProbeBauds)
        for (const Framing& framing : kFramings)
            add({baud, framing.parity, framing.dataBits, stopBitsFor(framing.dataBits, framing.parity),
                 framing.mode, 1});
    return lines;
}

// What a port can try: every line setting on a local or RFC 2217 port; the framings alone where a
// device server keeps the line (tcp://); the Modbus TCP framing alone through a gateway.
std::vector<LineSettings> candidates(const ConnectionOptions& options, const Connection& connection) {
    // No network address means a local serial port.
    const std::optional<serial::NetworkAddress>& network = connection.port.network;
    if (!network || network->kind == serial::NetworkKind::Rfc2217)
        return lineCandidates(options);
    // Through a gateway the line is tried exactly as the connection resolved it.
    if (network->kind == serial::NetworkKind::ModbusTcp)
        return {connection.line};
    std::vector<LineSettings> lines;
    // Only the mode varies here, starting with the connection's own; tried skips a repeat, so e.g.
    // an Rtu connection gives Rtu then Ascii, at most two lines.
    for (const modbus::Mode mode : {connection.line.mode, modbus::Mode::Ascii, modbus::Mode::Rtu}) {
        LineSettings line = connection.line;
        line.mode = mode;
        const bool tried =
            std::ranges::any_of(lines, [mode](const LineSettings& known) { return known.mode == mode; });
        if (!tried &&
            (options.mode.empty() || lower(options.mode) == (mode == modbus::Mode::Rtu ? "rtu" : "ascii")))
            lines.push_back(line);
    }
    return lines;
}

std::vector<int> addressesToTry(const ConnectionOptions& options) {
    // An explicit --address list is used as given, whatever its length.
    if (!options.address.empty())
        return stationsOf(options.address);
    const int saved = savedOrDefaultLine().address;
    // The saved address is tried first, then 1: saved 5 gives {5, 1}, saved 1 gives {1} alone so
    // no address is asked twice.
    return saved == 1 ? std::vector<int>{1} : std::vector<int>{saved, 1};
}

// The controller's own account of its line settings, when it gives one.
std::optional<LineSettings> reportedLine(ControllerLink& link) {
    // A failed read or an incomplete settings word gives nullopt, and callers fall back on the
    // line that answered.
    const modbus::ReadResult result = link.client().read(kSettingsWordRegister, 1);
    if (!result.ok())
        return std::nullopt;
    const line::CommSettings settings = line::unpackSettings(result.values.front());
    if (!line::isComplete(settings))
        return std::nullopt;
    return lineOf(settings);
}

// Progress is for a person watching: on a terminal, and not among JSON for a script. It shows
// once the probe has taken a while, on one line that is wiped before the outcome is told.
class ProbeProgress {
public:
    // Nothing is ever drawn for JSON output or when standard error is no terminal; total is lines
    // times addresses.
    ProbeProgress(bool json, std::size_t total)
        : wanted_(!json && ::isatty(STDERR_FILENO) != 0), total_(total),
          start_(std::chrono::steady_clock::now()) {}

    // Every try is counted even while hidden, so the first shown count includes the quiet tries.
    void trying(const std::string& port, const LineSettings& line) {
        ++tried_;
        if (wanted_ && std::chrono::steady_clock::now() - start_ >= kQuietPeriod) {
            // Carriage return and erase-line make each update overwrite the previous one on the
            // same line.
            std::cerr << "\r\x1b[K"
                      << "probing " << port << ": " << describe(line) << " (" << tried_ << "/" << total_
                      << ")" << std::flush;
            shown_ = true;
        }
    }

    void surveying(const std::string& port, const device::StationSurvey& survey) {
        if (wanted_ && std::chrono::steady_clock::now() - start_ >= kQuietPeriod) {
            std::cerr << "\r\x1b[K"
                      << "surveying " << port << ": " << survey.judged() << "/" << survey.total()
                      << " addresses" << std::flush;
            shown_ = true;
        }
    }

    // Only a line actually drawn is erased, so quick probes and pipes get no control characters.
    void wipe() const {
        if (shown_)
            std::cerr << "\r\x1b[K" << std::flush;
    }

private:
    bool wanted_;
    std::size_t total_;
    std::chrono::steady_clock::time_point start_;
    std::size_t tried_ = 0;
    bool shown_ = false;
};

// What the controller that answered at `line` says of itself.
void showFound(ControllerLink& link, const LineSettings& line, std::uint16_t firmware, bool json,
               std::ostream& out) {
    // Read after runProbe restored the usual time-out and retries on the link.
    const std::optional<LineSettings> reported = reportedLine(link);
    if (json) {
        nlohmann::ordered_json found;
        found["port"] = link.portLabel();
        // "settings" prefers the controller's own report, while "answered-at" is always the line
        // that was tried.
        found["settings"] = describe(reported.value_or(line));
        found["answered-at"] = describe(line);
        found["firmware"] = firmwareText(firmware);
        out << found.dump(2) << "\n";
        return;
    }
    out << "Found the controller on " << link.portLabel() << "\n";
    // Both lines are printed only when the report differs in any field, the address included.
    if (reported && !(reported->baud == line.baud && reported->parity == line.parity &&
                      reported->dataBits == line.dataBits && reported->stopBits == line.stopBits &&
                      reported->mode == line.mode && reported->address == line.address)) {
        out << "settings: " << describe(*reported) << " (as the controller reports them; it answered at "
            << describe(line) << ")\n";
    } else {
        out << "settings: " << describe(line) << "\n";
    }
    out << "firmware: " << firmwareText(firmware) << "\n";
}

std::string_view presenceText(device::StationPresence presence) {
    switch (presence) {
    case device::StationPresence::Controller:
        return "controller";
    case device::StationPresence::Collision:
        return "collision";
    case device::StationPresence::Refused:
        return "refused";
    }
    // Reached only for a value outside the three named cases.
    return "refused";
}

// What a station that is no controller is, in words, for its row.
std::string_view presenceNote(device::StationPresence presence) {
    // Used only for rows that are not controllers.
    return presence == device::StationPresence::Collision
               ? "collision: more than one controller answers at this address (only damaged answers)"
               : "refused the controller's reads: another kind of device";
}

// Each present-value word is formatted through the "pv" catalogue entry.
std::vector<std::string> presentValueTexts(const device::FoundStation& station) {
    const device::CatalogueEntry& pv = *device::findParameter("pv");
    std::vector<std::string> texts;
    for (const std::uint16_t word : station.presentValues)
        texts.push_back(device::displayValue(pv, 1, word));
    return texts;
}

// Everyone who answered at `line` among the addresses surveyed; a collision or a foreign device is
// shown as what it is, never as a controller.
void showSurvey(const std::string& port, const LineSettings& line,
                const std::vector<device::FoundStation>& found, bool json, std::ostream& out) {
    // Firmware, channels and present values are given only for stations found to be controllers.
    if (json) {
        nlohmann::ordered_json result;
        result["port"] = port;
        result["settings"] = describeLine(line);
        nlohmann::ordered_json stations = nlohmann::ordered_json::array();
        for (const device::FoundStation& station : found) {
            nlohmann::ordered_json item;
            item["address"] = station.address;
            item["found"] = presenceText(station.presence);
            if (station.presence == device::StationPresence::Controller) {
                item["firmware"] = firmwareText(station.firmware);
                item["channels"] = station.channels;
                item["present-values"] = presentValueTexts(station);
            }
            stations.push_back(item);
        }
        result["stations"] = stations;
        out << result.dump(2) << "\n";
        return;
    }
    out << "Found on " << port << " at " << describeLine(line) << ":\n";
    TextTable table({"STATION", "FIRMWARE", "CHANNELS", "PRESENT VALUES"});
    for (const device::FoundStation& station : found) {
        // A collision or a foreign device gets dashes and a note in place of controller data.
        if (station.presence != device::StationPresence::Controller) {
            table.add(
                {std::to_string(station.address), "-", "-", std::string(presenceNote(station.presence))});
            continue;
        }
        std::string values;
        for (const std::string& text : presentValueTexts(station))
            values += (values.empty() ? "" : " ") + text;
        table.add({std::to_string(station.address), firmwareText(station.firmware),
                   std::to_string(station.channels), values});
    }
    table.print(out);
}

// Once one station answered at `line`, every address of the list is asked there.
ExitStatus surveyLine(ControllerLink& link, const LineSettings& line, const std::vector<int>& addresses,
                      std::chrono::milliseconds timeout, ProbeProgress& progress, bool json,
                      std::ostream& out) {
    // Each surveyed address is asked with the probe time-out and no retries.
    link.changeLine(line, timeout, 0);
    device::StationSurvey survey(addresses);
    // The callback only redraws progress and always returns true.
    const device::SurveyEnd end = device::surveyOverClient(survey, link.client(), [&] {
        progress.surveying(link.portLabel(), survey);
        return true;
    });
    progress.wipe();
    // A lost port ends the command; any other end shows what was found.
    if (end == device::SurveyEnd::PortLost)
        throw CommandError(ExitStatus::NoPort, link.portLabel() + " went away while surveying the stations");
    showSurvey(link.portLabel(), line, survey.found(), json, out);
    const bool controller = std::ranges::any_of(survey.found(), [](const device::FoundStation& station) {
        return station.presence == device::StationPresence::Controller;
    });
    // Collisions and foreign devices alone do not count: the table is still printed, but the
    // status is NoAnswer.
    if (controller)
        return ExitStatus::Ok;
    std::cerr << "qlx8ctl: no controller answered cleanly at " << describeLine(line) << " on "
              << link.portLabel() << "\n";
    return ExitStatus::NoAnswer;
}

} // namespace

// The address is cleared before resolving, so the connection takes no station list; addresses are
// handled here, while candidates still see the original options.
ExitStatus runProbe(const ConnectionOptions& options, bool json, std::ostream& out) {
    ConnectionOptions checked = options;
    checked.address.clear();
    Connection connection = resolveConnection(checked);
    const std::vector<LineSettings> lines = candidates(options, connection);
    const std::vector<int> addresses = addressesToTry(options);
    // A list given with --address is surveyed whole; the default stations only until one answers.
    const bool survey = !options.address.empty() && addresses.size() > 1;
    // A user-given time-out replaces the short probe one, through the resolved connection.
    const std::chrono::milliseconds timeout = options.timeout.empty() ? kProbeTimeout : connection.timeout;
    if (lines.empty())
        throw CommandError(ExitStatus::Usage,
                           "no line settings the controller offers match the options given");
    // The link opens at the first candidate; every try retunes it anyway.
    connection.line = lines.front();
    ControllerLink link(connection);

    // For example, 20 candidate lines and addresses {5, 1} give a total of 40.
    ProbeProgress progress(json, lines.size() * addresses.size());
    for (const LineSettings& candidate : lines) {
        for (const int address : addresses) {
            LineSettings line = candidate;
            line.address = address;
            progress.trying(link.portLabel(), line);
            // No retries, so each silent try costs one time-out.
            link.changeLine(line, timeout, 0);
            // Silence is the common answer here: the next setting or address is tried at once,
            // without holding the line for a late answer (a garbled one still holds it).
            modbus::SyncClientOptions asking = link.client().options();
            asking.holdAfterSilence = false;
            link.client().setOptions(asking);
            const modbus::ReadResult version = link.client().read(device::kFirmwareVersion, 1);
            // Checked before the result, so a vanished port stops the probe rather than letting
            // every remaining try fail.
            if (link.client().portLost())
                throw CommandError(ExitStatus::NoPort, link.portLabel() + " went away while probing");
            if (!version.ok())
                continue;
            // The survey is passed the candidate without this try's address and asks every listed
            // address itself.
            if (survey)
                return surveyLine(link, candidate, addresses, timeout, progress, json, out);
            progress.wipe();
            // The connection's own time-out and retries are restored before showFound reads the
            // settings word.
            link.changeLine(line, connection.timeout, connection.retries);
            showFound(link, line, version.values.front(), json, out);
            return ExitStatus::Ok;
        }
    }
    progress.wipe();
    // Reached only when every line and address stayed silent or answered badly.
    throw CommandError(ExitStatus::NoAnswer, "no controller answered on " + link.portLabel() + " at " +
                                                 std::to_string(lines.size()) + " line settings and " +
                                                 std::to_string(addresses.size()) + " address(es)");
}

} // namespace qlx8::cli
