/*
 * Executes one text command line against the simulated bus and answers with a single line that
 * starts with "ok" or "error". The line is split into tokens, and an optional "station N" at the
 * front or end picks a controller; without one, the first controller is used. Commands that belong
 * to the line as a whole refuse a station. Numbers are decimal or 0x hex, with an optional leading
 * minus.
 */
#include "sim/control_commands.h"

#include "line/settings_word.h"
#include "sim/register_table.h"

#include <charconv>
#include <chrono>
#include <vector>

namespace qlx8::sim {

namespace {

constexpr long kMaxFaultCount = 1'000'000;
constexpr long kMaxDelayMs = 60'000;

// A whole token as a time in milliseconds, 0 to kMaxDelayMs.
std::optional<std::chrono::milliseconds> parseMilliseconds(std::string_view token) {
    const auto value = parseNumber(token);
    if (!value || *value < 0 || *value > kMaxDelayMs)
        return std::nullopt;
    return std::chrono::milliseconds(*value);
}

// Splits on space, tab and CR only; runs of separators give no empty tokens.
std::vector<std::string_view> tokenize(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos)
            break;
        // find_first_of returns npos for the last token, which min clamps to the line's end.
        const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        tokens.push_back(line.substr(start, end - start));
        at = end;
    }
    return tokens;
}

// Hex works here too, e.g. "0x4811"; values above 0xFFFF are rejected.
std::optional<std::uint16_t> parseAddress(std::string_view token) {
    const auto value = parseNumber(token);
    if (!value || *value < 0 || *value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// A register value: 0..65535, or a negative number down to -32768 as its two's complement.
std::optional<std::uint16_t> parseValue(std::string_view token) {
    const auto value = parseNumber(token);
    if (!value || *value < -32768 || *value > 0xFFFF)
        return std::nullopt;
    // Masking maps -1 to 0xFFFF and -32768 to 0x8000.
    return static_cast<std::uint16_t>(*value & 0xFFFF);
}

// The count at `at`, 1 when absent; `after` more tokens may follow it.
std::optional<int> parseCount(const std::vector<std::string_view>& tokens, std::size_t at,
                              std::size_t after = 0) {
    // With at = 2, "fault KIND" gives 1, and "fault KIND 5" gives 5. "fault KIND 5 x" fails
    // because of the extra token, and so does a count of 0.
    if (tokens.size() <= at)
        return 1;
    const auto count = parseNumber(tokens[at]);
    if (tokens.size() > at + 1 + after || !count || *count < 1 || *count > kMaxFaultCount)
        return std::nullopt;
    return static_cast<int>(*count);
}

using Tokens = std::vector<std::string_view>;

// A command and the controller it names, when it names one.
struct Addressed {
    Tokens tokens;
    std::optional<int> station;
};

// Takes "station N" off the front or the end of the command.
std::optional<Addressed> splitStation(Tokens tokens) {
    const auto station = [](std::string_view token) -> std::optional<int> {
        const auto value = parseNumber(token);
        if (!value || *value < line::kMinAddress || *value > line::kMaxAddress)
            return std::nullopt;
        return static_cast<int>(*value);
    };
    // "station 3 get 0x4811" and "get 0x4811 station 3" both name station 3. A number out of range
    // rejects the whole line instead of passing it on as a command.
    if (tokens.size() >= 2 && tokens.front() == "station") {
        const auto address = station(tokens[1]);
        if (!address)
            return std::nullopt;
        return Addressed{Tokens(tokens.begin() + 2, tokens.end()), address};
    }
    // At least three tokens are needed, so a trailing "station N" always has a command in front of
    // it. Only one of the two places is taken: in "station 2 get 1 station 3", the tail stays in
    // the command and get then reports its usage.
    if (tokens.size() >= 3 && tokens[tokens.size() - 2] == "station") {
        const auto address = station(tokens.back());
        if (!address)
            return std::nullopt;
        return Addressed{Tokens(tokens.begin(), tokens.end() - 2), address};
    }
    return Addressed{std::move(tokens), std::nullopt};
}

std::string get(const Tokens& tokens, Controller& controller) {
    if (tokens.size() != 2)
        return "error usage: get ADDR";
    const auto address = parseAddress(tokens[1]);
    if (!address)
        return "error bad address";
    // A register the model does not map yields no value.
    const auto value = controller.model.peek(*address);
    if (!value)
        return "error no such register";
    return "ok " + std::to_string(*value);
}

// Setting a parameter the way the controller's front panel would makes the program re-read them.
std::string set(const Tokens& tokens, Controller& controller) {
    if (tokens.size() != 3)
        return "error usage: set ADDR VALUE";
    const auto address = parseAddress(tokens[1]);
    const auto value = parseValue(tokens[2]);
    // When both the address and the value are bad, the address error is reported.
    if (!address)
        return "error bad address";
    if (!value)
        return "error bad value";
    if (!controller.model.poke(*address, *value))
        return "error no such register";
    // The register is looked up among the read blocks first, then the write blocks. Only a plain
    // read-write register asks the model for a re-read.
    auto location = locateRead(*address);
    if (!location)
        location = locateWrite(*address);
    if (location->block->access == Access::ReadWrite && location->block->role == Role::Plain)
        controller.model.requestReread();
    return "ok";
}

// "fault echo on|off" and "fault silent on|off".
std::string lineSwitch(const Tokens& tokens, bool& fault) {
    if (tokens.size() != 3 || (tokens[2] != "on" && tokens[2] != "off"))
        return "error usage: fault " + std::string(tokens[1]) + " on|off";
    // Writes through the reference, so one function serves the line's echo flag and the line's or
    // a station's silent flag.
    fault = tokens[2] == "on";
    return "ok";
}

// The faults of the line as a whole: they take no station.
std::string lineFault(const Tokens& tokens, ControlTarget& target) {
    // vanish is an error when no callback is set or when the callback returns false.
    if (tokens[1] == "vanish")
        return tokens.size() != 2                 ? "error usage: fault vanish"
               : target.vanish && target.vanish() ? "ok"
                                                  : "error nothing to unplug";
    return lineSwitch(tokens, target.line.echo);
}

void clearFaults(Controller& controller) {
    controller.faults.clear();
    controller.silent = false;
}

std::string clear(ControlTarget& target, Controller* station) {
    if (station != nullptr) {
        clearFaults(*station);
        return "ok";
    }
    for (const auto& controller : target.bus.controllers())
        clearFaults(*controller);
    // Without a station, every controller is cleared and the line is made audible again; the
    // line's echo flag is left as it is.
    target.line.silent = false;
    return "ok";
}

// The faults of one controller's replies; `station` is the one named, or none for the first.
std::string fault(const Tokens& tokens, ControlTarget& target, Controller* station) {
    if (tokens.size() < 2)
        return "error usage: fault KIND [COUNT]";
    if (tokens[1] == "clear" && tokens.size() == 2)
        return clear(target, station);
    // Without a station, silent switches the whole line rather than the first controller.
    if (tokens[1] == "silent")
        return lineSwitch(tokens, station != nullptr ? station->silent : target.line.silent);
    // Every reply fault goes to the named controller, or to the first one when none is named.
    ReplyFaults& faults = (station != nullptr ? *station : target.bus.first()).faults;
    const auto kind = replyFaultFromName(tokens[1]);
    if (!kind)
        return "error unknown fault";
    if (*kind == ReplyFault::Delay) {
        // The delay comes at position 2 and the count at 3, so "fault delay 500 3" arms three
        // delays of 500 ms.
        const auto delay = tokens.size() >= 3 ? parseMilliseconds(tokens[2]) : std::nullopt;
        const auto count = parseCount(tokens, 3);
        if (!delay)
            return "error usage: fault delay MS [COUNT], MS up to 60000";
        if (!count)
            return "error bad count";
        faults.arm(*kind, *count, *delay);
        return "ok";
    }
    if (*kind == ReplyFault::Exception) {
        const auto code = tokens.size() >= 3 ? parseNumber(tokens[2]) : std::nullopt;
        const auto count = parseCount(tokens, 3);
        if (!code || *code < 1 || *code > 0xFF)
            return "error usage: fault exception CODE [COUNT], CODE 1 to 255";
        if (!count)
            return "error bad count";
        faults.armException(static_cast<std::uint8_t>(*code), *count);
        return "ok";
    }
    if (*kind == ReplyFault::Duplicate) {
        // With four tokens, the last one is the gap; otherwise the default gap applies and no
        // token may follow the count.
        const bool withGap = tokens.size() == 4;
        const auto count = parseCount(tokens, 2, withGap ? 1 : 0);
        const auto gap = withGap ? parseMilliseconds(tokens[3]) : ReplyFaults::kDuplicateGap;
        if (!count || !gap)
            return "error usage: fault duplicate [COUNT [GAP_MS]], GAP_MS up to 60000";
        faults.armDuplicate(*count, *gap);
        return "ok";
    }
    const auto count = parseCount(tokens, 2);
    if (!count)
        return "error bad count";
    faults.arm(*kind, *count);
    return "ok";
}

std::string transportStats(const ControlTarget& target) {
    // Empty when no transport callback is set, so the stats line just ends earlier.
    if (!target.transports)
        return {};
    const TransportCounts counts = target.transports();
    const auto at = [](Transport transport) { return static_cast<std::size_t>(transport); };
    return " line-requests=" + std::to_string(counts.requests[at(Transport::Line)]) +
           " tcp-requests=" + std::to_string(counts.requests[at(Transport::Tcp)]) +
           " modbus-tcp-requests=" + std::to_string(counts.requests[at(Transport::ModbusTcp)]) +
           " tcp-clients=" + std::to_string(counts.clients[at(Transport::Tcp)]) +
           " modbus-tcp-clients=" + std::to_string(counts.clients[at(Transport::ModbusTcp)]);
}

std::string serverStats(const ServerStats& s) {
    return "ok requests=" + std::to_string(s.requests) + " replies=" + std::to_string(s.replies) +
           " exceptions=" + std::to_string(s.exceptions) + " rejected=" + std::to_string(s.rejected) +
           " foreign=" + std::to_string(s.foreign) + " request-bytes=" + std::to_string(s.requestBytes) +
           " reply-bytes=" + std::to_string(s.replyBytes);
}

// Each station address once, with the counts of the first controller answering there.
std::string stationStats(Bus& bus) {
    std::string text;
    for (const auto& controller : bus.controllers()) {
        const int address = controller->address();
        // bus.at returns the first controller at an address. For stations {3, 3, 5}, the second 3
        // is skipped.
        if (bus.at(address) != controller.get())
            continue;
        const std::string name = " station-" + std::to_string(address);
        text += name;
        text += "-requests=" + std::to_string(controller->server.stats().requests);
        text += name;
        text += "-replies=" + std::to_string(controller->server.stats().replies);
    }
    return text;
}

std::string stats(const Tokens& tokens, ControlTarget& target, Controller* station) {
    if (tokens.size() != 1)
        return "error usage: stats";
    // A named station reports only its own server's counts, with no transport or per-station
    // parts.
    if (station != nullptr)
        return serverStats(station->server.stats());
    return serverStats(target.bus.stats()) + transportStats(target) + stationStats(target.bus);
}

std::string stations(const Tokens& tokens, const Bus& bus) {
    if (tokens.size() != 1)
        return "error usage: stations";
    std::string text = "ok";
    // Lists every controller in list order as address:mode:baud, duplicates included, with
    // ":silent" added when it is switched off.
    for (const auto& controller : bus.controllers()) {
        const LineSettings settings = controller->model.lineSettings();
        text += " " + std::to_string(settings.stationAddress) + ":" +
                std::string(modbus::modeName(settings.mode)) + ":" + std::to_string(settings.baud());
        if (controller->silent)
            text += ":silent";
    }
    return text;
}

// Moves the controller to another station address through its settings word, its other line
// settings kept.
std::string moveTo(const Tokens& tokens, Controller& controller) {
    const auto address = tokens.size() == 2 ? parseNumber(tokens[1]) : std::nullopt;
    if (!address || *address < line::kMinAddress || *address > line::kMaxAddress)
        return "error usage: address N, N 1 to 247";
    LineSettings settings = controller.model.lineSettings();
    settings.stationAddress = static_cast<int>(*address);
    // Only the settings word changes, so address() and bus.at follow the new address at once.
    // Moving the first controller also moves the line's settings.
    controller.model.poke(reg::kSettingsWord, encodeSettings(settings));
    return "ok";
}

} // namespace

std::optional<long> parseNumber(std::string_view token) {
    const bool negative = token.starts_with('-');
    if (negative)
        token.remove_prefix(1);
    // Only one minus is allowed: "--5" fails, while "-0x10" gives -16.
    if (token.starts_with('-'))
        return std::nullopt;
    int base = 10;
    if (token.starts_with("0x") || token.starts_with("0X")) {
        token.remove_prefix(2);
        base = 16;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    // Rejects an empty digit string (as in "-" or "0x"), trailing characters, a leading plus and
    // values that overflow a long.
    if (token.empty() || error != std::errc{} || end != token.data() + token.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::string executeControl(std::string_view line, ControlTarget& target) {
    const auto addressed = splitStation(tokenize(line));
    if (!addressed)
        return "error bad station, 1 to 247";
    const Tokens& tokens = addressed->tokens;
    // "station 3" on its own leaves no command and gets the station usage message.
    if (tokens.empty())
        return addressed->station ? "error usage: station N COMMAND" : "error empty command";
    Controller* station = nullptr;
    if (addressed->station) {
        station = target.bus.at(*addressed->station);
        if (station == nullptr)
            return "error no controller at station " + std::to_string(*addressed->station);
    }
    Controller& controller = station != nullptr ? *station : target.bus.first();
    const std::string_view command = tokens[0];
    // echo, vanish, line, replug and stations act on the line itself, never on one station.
    const bool lineWide =
        (command == "fault" && tokens.size() >= 2 && (tokens[1] == "echo" || tokens[1] == "vanish")) ||
        command == "line" || command == "replug" || command == "stations";
    if (lineWide && station != nullptr)
        return "error " + std::string(command) + " is the line's, not a station's";
    if (command == "get")
        return get(tokens, controller);
    if (command == "set")
        return set(tokens, controller);
    if (command == "address")
        return moveTo(tokens, controller);
    if (command == "fault" && lineWide)
        return lineFault(tokens, target);
    if (command == "fault")
        return fault(tokens, target, station);
    if (command == "stats")
        return stats(tokens, target, station);
    if (command == "stations")
        return stations(tokens, target.bus);
    // "line" or "replug" followed by extra tokens falls through to unknown command.
    if (command == "line" && tokens.size() == 1)
        return target.lineSettings ? target.lineSettings() : "error no line";
    if (command == "replug" && tokens.size() == 1)
        return target.replug && target.replug() ? "ok" : "error nothing to plug in";
    return "error unknown command";
}

} // namespace qlx8::sim
