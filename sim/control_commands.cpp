#include "sim/control_commands.h"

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

std::vector<std::string_view> tokenize(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        tokens.push_back(line.substr(start, end - start));
        at = end;
    }
    return tokens;
}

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
    return static_cast<std::uint16_t>(*value & 0xFFFF);
}

// The count at `at`, 1 when absent; `after` more tokens may follow it.
std::optional<int> parseCount(const std::vector<std::string_view>& tokens, std::size_t at,
                              std::size_t after = 0) {
    if (tokens.size() <= at)
        return 1;
    const auto count = parseNumber(tokens[at]);
    if (tokens.size() > at + 1 + after || !count || *count < 1 || *count > kMaxFaultCount)
        return std::nullopt;
    return static_cast<int>(*count);
}

std::string get(const std::vector<std::string_view>& tokens, ControlTarget& target) {
    if (tokens.size() != 2)
        return "error usage: get ADDR";
    const auto address = parseAddress(tokens[1]);
    if (!address)
        return "error bad address";
    const auto value = target.model.peek(*address);
    if (!value)
        return "error no such register";
    return "ok " + std::to_string(*value);
}

// Setting a parameter the way the controller's front panel would makes the program re-read them.
std::string set(const std::vector<std::string_view>& tokens, ControlTarget& target) {
    if (tokens.size() != 3)
        return "error usage: set ADDR VALUE";
    const auto address = parseAddress(tokens[1]);
    const auto value = parseValue(tokens[2]);
    if (!address)
        return "error bad address";
    if (!value)
        return "error bad value";
    if (!target.model.poke(*address, *value))
        return "error no such register";
    auto location = locateRead(*address);
    if (!location)
        location = locateWrite(*address);
    if (location->block->access == Access::ReadWrite && location->block->role == Role::Plain)
        target.model.requestReread();
    return "ok";
}

// "fault echo on|off" and "fault silent on|off".
std::string lineSwitch(const std::vector<std::string_view>& tokens, bool& fault) {
    if (tokens.size() != 3 || (tokens[2] != "on" && tokens[2] != "off"))
        return "error usage: fault " + std::string(tokens[1]) + " on|off";
    fault = tokens[2] == "on";
    return "ok";
}

std::string fault(const std::vector<std::string_view>& tokens, ControlTarget& target) {
    if (tokens.size() < 2)
        return "error usage: fault KIND [COUNT]";
    if (tokens[1] == "clear" && tokens.size() == 2) {
        target.faults.clear();
        target.line.silent = false;
        return "ok";
    }
    if (tokens[1] == "vanish" && tokens.size() == 2)
        return target.vanish && target.vanish() ? "ok" : "error nothing to unplug";
    if (tokens[1] == "echo")
        return lineSwitch(tokens, target.line.echo);
    if (tokens[1] == "silent")
        return lineSwitch(tokens, target.line.silent);
    const auto kind = replyFaultFromName(tokens[1]);
    if (!kind)
        return "error unknown fault";
    if (*kind == ReplyFault::Delay) {
        const auto delay = tokens.size() >= 3 ? parseMilliseconds(tokens[2]) : std::nullopt;
        const auto count = parseCount(tokens, 3);
        if (!delay)
            return "error usage: fault delay MS [COUNT], MS up to 60000";
        if (!count)
            return "error bad count";
        target.faults.arm(*kind, *count, *delay);
        return "ok";
    }
    if (*kind == ReplyFault::Exception) {
        const auto code = tokens.size() >= 3 ? parseNumber(tokens[2]) : std::nullopt;
        const auto count = parseCount(tokens, 3);
        if (!code || *code < 1 || *code > 0xFF)
            return "error usage: fault exception CODE [COUNT], CODE 1 to 255";
        if (!count)
            return "error bad count";
        target.faults.armException(static_cast<std::uint8_t>(*code), *count);
        return "ok";
    }
    if (*kind == ReplyFault::Duplicate) {
        const bool withGap = tokens.size() == 4;
        const auto count = parseCount(tokens, 2, withGap ? 1 : 0);
        const auto gap = withGap ? parseMilliseconds(tokens[3]) : ReplyFaults::kDuplicateGap;
        if (!count || !gap)
            return "error usage: fault duplicate [COUNT [GAP_MS]], GAP_MS up to 60000";
        target.faults.armDuplicate(*count, *gap);
        return "ok";
    }
    const auto count = parseCount(tokens, 2);
    if (!count)
        return "error bad count";
    target.faults.arm(*kind, *count);
    return "ok";
}

std::string transportStats(const ControlTarget& target) {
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

std::string stats(const ControlTarget& target) {
    const ServerStats& s = target.stats;
    return "ok requests=" + std::to_string(s.requests) + " replies=" + std::to_string(s.replies) +
           " exceptions=" + std::to_string(s.exceptions) + " rejected=" + std::to_string(s.rejected) +
           " foreign=" + std::to_string(s.foreign) + " request-bytes=" + std::to_string(s.requestBytes) +
           " reply-bytes=" + std::to_string(s.replyBytes) + transportStats(target);
}

} // namespace

std::optional<long> parseNumber(std::string_view token) {
    const bool negative = token.starts_with('-');
    if (negative)
        token.remove_prefix(1);
    if (token.starts_with('-'))
        return std::nullopt;
    int base = 10;
    if (token.starts_with("0x") || token.starts_with("0X")) {
        token.remove_prefix(2);
        base = 16;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    if (token.empty() || error != std::errc{} || end != token.data() + token.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::string executeControl(std::string_view line, ControlTarget& target) {
    const std::vector<std::string_view> tokens = tokenize(line);
    if (tokens.empty())
        return "error empty command";
    const std::string_view command = tokens[0];
    if (command == "get")
        return get(tokens, target);
    if (command == "set")
        return set(tokens, target);
    if (command == "fault")
        return fault(tokens, target);
    if (command == "stats" && tokens.size() == 1)
        return stats(target);
    if (command == "line" && tokens.size() == 1)
        return target.lineSettings ? target.lineSettings() : "error no line";
    if (command == "replug" && tokens.size() == 1)
        return target.replug && target.replug() ? "ok" : "error nothing to plug in";
    return "error unknown command";
}

} // namespace qlx8::sim
