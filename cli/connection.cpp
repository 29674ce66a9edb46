/*
 * Turns the connection options of the command line into a Connection. The line starts from the
 * saved settings word, or the default word when none is complete. Each given option then overrides
 * one field, and the result is checked as a whole. The port is resolved next, and a network port
 * refuses line options it cannot apply. The file also formats line settings for messages and maps
 * COMn names to device paths.
 */
#include "cli/connection.h"

#include "cli/command_error.h"
#include "line/saved_ports.h"
#include "line/settings_file.h"
#include "line/settings_word.h"
#include "line/station_list.h"
#include "serial/port_map.h"
#include "traffic/link_log.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace qlx8::cli {

namespace {

// Upper bound of --retries, checked in resolveConnection.
constexpr int kMaxRetries = 20;
// Upper bound of --timeout in seconds.
constexpr double kMaxTimeoutSeconds = 60;

// The whole text must be a number: "12x", "" and " 5" are refused, and from_chars takes no leading
// '+', so "+5" is refused too.
std::optional<long> wholeNumber(const std::string& text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string lower(std::string text) {
    // tolower gets an unsigned char, since a negative char value is undefined for it.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

[[noreturn]] void usage(const std::string& message) {
    throw CommandError(ExitStatus::Usage, message);
}

char parityLetter(serial::Parity parity) {
    switch (parity) {
    case serial::Parity::None:
        return 'N';
    case serial::Parity::Even:
        return 'E';
    case serial::Parity::Odd:
        return 'O';
    }
    // Reached only for a value outside the three enumerators.
    return '?';
}

void applyBaud(const std::string& text, LineSettings& line) {
    // The number must fit a uint32 and be a rate baudIndexOf knows, so "9600" is taken and "9601"
    // is refused.
    const auto baud = wholeNumber(text);
    if (!baud || !std::in_range<std::uint32_t>(*baud) ||
        !line::baudIndexOf(static_cast<std::uint32_t>(*baud)))
        usage("--baud takes " + line::baudRatesInWords() + ", not \"" + text + "\"");
    line.baud = static_cast<std::uint32_t>(*baud);
}

void applyParity(const std::string& text, LineSettings& line) {
    const std::string p = lower(text);
    if (p == "none" || p == "n")
        line.parity = serial::Parity::None;
    else if (p == "even" || p == "e")
        line.parity = serial::Parity::Even;
    else if (p == "odd" || p == "o")
        line.parity = serial::Parity::Odd;
    else
        usage("--parity takes none, even or odd, not \"" + text + "\"");
}

std::uint16_t oneOfTwo(const std::string& option, const std::string& text, int a, int b) {
    const auto value = wholeNumber(text);
    // Only a or b passes, so the cast to 16 bits keeps the value.
    if (!value || (*value != a && *value != b))
        usage(option + " takes " + std::to_string(a) + " or " + std::to_string(b) + ", not \"" + text + "\"");
    return static_cast<std::uint16_t>(*value);
}

void applyMode(const std::string& text, LineSettings& line) {
    const std::string m = lower(text);
    if (m == "ascii")
        line.mode = modbus::Mode::Ascii;
    else if (m == "rtu")
        line.mode = modbus::Mode::Rtu;
    else
        usage("--mode takes ascii or rtu, not \"" + text + "\"");
}

// What a network port of this kind leaves to the options: a raw or Modbus TCP port's line is the
// server's, a Modbus TCP port's framing is MBAP. A line option given for what it cannot set is
// refused rather than silently left unused.
void fitToNetworkPort(const ConnectionOptions& options, const serial::NetworkAddress& address,
                      LineSettings& line) {
    const std::string port = serial::networkAddressText(address);
    if (options.rs485 || !options.rs485Delays.empty())
        usage("--rs485 applies to local serial ports only, not to " + port);
    if (address.kind == serial::NetworkKind::Rfc2217)
        return;
    const std::pair<const char*, const std::string*> lineOptions[] = {{"--baud", &options.baud},
                                                                      {"--parity", &options.parity},
                                                                      {"--data-bits", &options.dataBits},
                                                                      {"--stop-bits", &options.stopBits}};
    for (const auto& [name, value] : lineOptions)
        if (!value->empty())
            usage(std::string(name) + " does not apply to " + port +
                  ": the server sets its line (an rfc2217:// port takes line settings)");
    // Marks the line as the server's, which changes how describeLine and describe word it.
    line.serverLine = true;
    if (address.kind == serial::NetworkKind::ModbusTcp) {
        if (!options.mode.empty())
            usage("--mode does not apply to " + port + ": a Modbus TCP gateway frames requests itself");
        line.mode = modbus::Mode::Tcp;
    }
}

} // namespace

LineSettings lineOf(const line::CommSettings& settings) {
    LineSettings line;
    line.address = settings.address;
    line.baud = line::baudOf(settings.baudIndex);
    // Index 0 is none, 2 is odd, and any other index is even.
    line.parity = settings.parityIndex == 0   ? serial::Parity::None
                  : settings.parityIndex == 2 ? serial::Parity::Odd
                                              : serial::Parity::Even;
    // Only kEightBits gives 8 data bits, and stop index 0 gives 1 stop bit; anything else gives 7
    // and 2.
    line.dataBits = settings.dataLengthIndex == line::kEightBits ? 8 : 7;
    line.stopBits = settings.stopBitIndex == 0 ? 1 : 2;
    line.mode = settings.modbusIndex == line::kRtu ? modbus::Mode::Rtu : modbus::Mode::Ascii;
    return line;
}

void addConnectionOptions(CLI::App& app, ConnectionOptions& options) {
    const std::string group =
        "Connection (default: the settings qlx8-setup saved, else 9600 7E1 ASCII address 1)";
    app.add_option("--port", options.port,
                   "COMn, a device path, tcp://HOST:PORT, rfc2217://HOST:PORT or modbus-tcp://HOST[:PORT] "
                   "(default: the first port present)")
        ->group(group);
    app.add_option("--baud", options.baud, "2400 ... 115200")->group(group);
    app.add_option("--parity", options.parity, "none, even or odd")->group(group);
    app.add_option("--data-bits", options.dataBits, "7 or 8")->group(group);
    app.add_option("--stop-bits", options.stopBits, "1 or 2")->group(group);
    app.add_option("--address", options.address,
                   "station 1..247; get, monitor, backup, diff and probe also take a list such as 1,2,5-8")
        ->group(group);
    app.add_option("--mode", options.mode, "ascii or rtu")->group(group);
    app.add_option("--timeout", options.timeout, "seconds to wait for an answer (default 1)")->group(group);
    app.add_option("--retries", options.retries, "further attempts after a lost answer (default 3)")
        ->group(group);
    app.add_flag("--log-link", options.logLink,
                 "write each request and how it ended to standard error (also QLX8_LOG=link)")
        ->group(group);
    app.add_flag("--rs485", options.rs485,
                 "a local port drives an RS-485 transceiver: the driver raises RTS while sending")
        ->group(group);
    app.add_option("--rs485-delays", options.rs485Delays,
                   "milliseconds RTS is raised before and kept after sending, BEFORE,AFTER (implies --rs485)")
        ->group(group);
}

std::string describeLine(const LineSettings& line) {
    if (line.mode == modbus::Mode::Tcp)
        return "Modbus TCP";
    const std::string framing(modbus::modeName(line.mode));
    if (line.serverLine)
        return framing + ", line set by the server";
    // For example, ASCII framing at 9600 baud, 7 data bits, even parity and 1 stop bit ends in
    // "9600 7E1".
    return framing + " " + std::to_string(line.baud) + " " + std::to_string(line.dataBits) +
           parityLetter(line.parity) + std::to_string(line.stopBits);
}

std::string describe(const LineSettings& line) {
    // A Modbus TCP target is a unit, while a serial or server-line target is an address.
    const char* station = line.mode == modbus::Mode::Tcp ? " unit "
                          : line.serverLine              ? ", address "
                                                         : " address ";
    return describeLine(line) + station + std::to_string(line.address);
}

LineSettings savedOrDefaultLine() {
    const line::LoadedSettings saved = line::loadSettingsWord(line::settingsFolder());
    if (saved.status == line::SettingsLoad::Loaded) {
        const line::CommSettings settings = line::unpackSettings(saved.word);
        // A saved word that loads but is incomplete falls back to the default word just like a
        // missing one.
        if (line::isComplete(settings))
            return lineOf(settings);
    }
    return lineOf(line::unpackSettings(line::kDefaultSettingsWord));
}

std::string PortChoice::label() const {
    if (network)
        return serial::networkAddressText(*network);
    return number ? "COM" + std::to_string(*number) + " (" + path + ")" : path;
}

std::string PortChoice::key() const {
    if (network)
        return serial::networkAddressText(*network);
    // Empty for a port given as a device path; runBackup looks up station names by this key, so
    // such a port finds none.
    return number ? "COM" + std::to_string(*number) : std::string();
}

PortChoice resolvePort(const std::string& typed) {
    const serial::PortMapRoots roots = serial::PortMapRoots::fromEnvironment();
    PortChoice choice;
    // Network addresses are recognised first, so a network address is never treated as a COM name
    // or a path.
    if (serial::looksLikeNetworkAddress(typed)) {
        auto parsed = serial::parseNetworkAddress(typed);
        if (const auto* problem = std::get_if<std::string>(&parsed))
            usage("--port \"" + typed + "\": " + *problem);
        choice.network = std::get<serial::NetworkAddress>(parsed);
        return choice;
    }
    if (typed.empty()) {
        // With no --port, the first present port is used.
        const std::vector<std::uint16_t> present = serial::listPresentPorts(roots);
        if (present.empty())
            throw CommandError(ExitStatus::NoPort,
                               "no serial port found; name one with --port (see qlx8ctl ports)");
        choice.number = present.front();
    } else if (lower(typed).starts_with("com")) {
        // A bare "COM" leaves an empty number, which wholeNumber refuses.
        const auto number = wholeNumber(typed.substr(3));
        if (!number || *number < 1 || *number > 255)
            usage("--port takes COM1 ... COM255 or a device path, not \"" + typed + "\"");
        choice.number = static_cast<std::uint16_t>(*number);
    } else {
        // A path is kept as typed and has no COM number.
        choice.path = typed;
        return choice;
    }
    // A COM number must map to a device file; an empty path means it has none.
    choice.path = serial::devicePathFor(*choice.number, roots).string();
    if (choice.path.empty())
        throw CommandError(ExitStatus::NoPort,
                           "COM" + std::to_string(*choice.number) + " has no device file");
    return choice;
}

std::vector<int> stationsOf(const std::string& typed) {
    const std::optional<std::vector<int>> stations = line::parseStationList(typed);
    if (!stations)
        usage("--address takes a station 1..247 or a list of stations and ranges such as 1,2,5-8, not \"" +
              typed + "\"");
    return *stations;
}

int onlyStation(const Connection& connection, const std::string& command) {
    if (connection.stations.size() != 1)
        usage(command + " talks to one station at a time; --address " +
              line::stationListText(connection.stations) + " names " +
              std::to_string(connection.stations.size()));
    return connection.stations.front();
}

Connection resolveConnection(const ConnectionOptions& options) {
    Connection connection;
    connection.logLink = traffic::linkLogWanted(options.logLink, std::getenv("QLX8_LOG"));
    connection.line = savedOrDefaultLine();
    LineSettings& line = connection.line;
    if (!options.mode.empty()) {
        // The mode is applied first so that RTU can force 8 data bits before an explicit
        // --data-bits is read. Thus --mode rtu over saved 7E1 gives 8 bits, while --mode rtu
        // --data-bits 7 is refused below.
        applyMode(options.mode, line);
        // RTU frames always carry 8 data bits.
        if (line.mode == modbus::Mode::Rtu)
            line.dataBits = 8;
    }
    if (!options.baud.empty())
        applyBaud(options.baud, line);
    if (!options.parity.empty())
        applyParity(options.parity, line);
    if (!options.dataBits.empty())
        line.dataBits = oneOfTwo("--data-bits", options.dataBits, 7, 8);
    if (!options.stopBits.empty())
        line.stopBits = oneOfTwo("--stop-bits", options.stopBits, 1, 2);
    // This also catches a saved RTU line combined with --data-bits 7.
    if (line.mode == modbus::Mode::Rtu && line.dataBits != 8)
        usage("RTU frames need 8 data bits");
    connection.stations =
        options.address.empty() ? std::vector<int>{line.address} : stationsOf(options.address);
    // The line address is the first listed station; commands over several stations move on from
    // there.
    line.address = connection.stations.front();
    if (!options.timeout.empty()) {
        double seconds = 0;
        try {
            std::size_t used = 0;
            seconds = std::stod(options.timeout, &used);
            // Text left unparsed, as in "2s", counts as invalid.
            if (used != options.timeout.size())
                seconds = 0;
        } catch (const std::exception&) {
            seconds = 0;
        }
        // Written as a negated test so that NaN is refused too; for example, "1.5" passes and
        // becomes 1500 ms.
        if (!(seconds > 0 && seconds <= kMaxTimeoutSeconds))
            usage("--timeout takes seconds above 0 and up to 60, not \"" + options.timeout + "\"");
        connection.timeout = std::chrono::milliseconds(std::lround(seconds * 1000));
    }
    if (!options.retries.empty()) {
        const auto retries = wholeNumber(options.retries);
        if (!retries || *retries < 0 || *retries > kMaxRetries)
            usage("--retries takes 0 to 20, not \"" + options.retries + "\"");
        connection.retries = static_cast<int>(*retries);
    }
    connection.port = resolvePort(options.port);
    // A network port refuses --rs485 in fitToNetworkPort; on a local port, --rs485-delays alone is
    // enough to turn RS-485 on.
    if (connection.port.network) {
        fitToNetworkPort(options, *connection.port.network, line);
    } else if (options.rs485 || !options.rs485Delays.empty()) {
        connection.rs485.enabled = true;
        if (!options.rs485Delays.empty()) {
            auto delays = line::parseRs485Delays(options.rs485Delays);
            if (const auto* problem = std::get_if<std::string>(&delays))
                usage("--rs485-delays: " + *problem);
            // The parsed settings replace the whole rs485 value, including the enabled flag set
            // just above.
            connection.rs485 = std::get<serial::Rs485Settings>(delays);
        }
    }
    return connection;
}

} // namespace qlx8::cli
