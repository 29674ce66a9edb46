#include "sim/sim_options.h"

#include "line/settings_word.h"
#include "sim/control_commands.h"
#include "sim/register_model.h"

#include <array>
#include <functional>

namespace qlx8::sim {

namespace {

using Apply = std::function<std::optional<std::string>(SimOptions&, std::string_view)>;

struct OptionRule {
    std::string_view name;
    bool takesValue;
    Apply apply;
};

std::optional<long> numberIn(std::string_view text, long low, long high) {
    const auto value = parseNumber(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

const std::array<OptionRule, 13>& optionRules() {
    static const std::array<OptionRule, 13> rules{{
        {"--channels", true,
         [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
             const auto n = numberIn(v, 3, 8);
             if (!n || !validChannelCount(static_cast<int>(*n)))
                 return "--channels takes 8, 6, 4 or 3";
             o.channels = static_cast<int>(*n);
             return std::nullopt;
         }},
        {"--level", true,
         [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
             const auto n = numberIn(v, 0, 4);
             if (!n)
                 return "--level takes 0 to 4";
             o.level = static_cast<int>(*n);
             return std::nullopt;
         }},
        {"--address", true,
         [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
             const auto n = numberIn(v, 1, 247);
             if (!n)
                 return "--address takes 1 to 247";
             o.address = static_cast<int>(*n);
             return std::nullopt;
         }},
        {"--mode", true,
         [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
             if (v != "ascii" && v != "rtu")
                 return "--mode takes ascii or rtu";
             o.mode = v == "rtu" ? modbus::Mode::Rtu : modbus::Mode::Ascii;
             return std::nullopt;
         }},
        {"--com", true,
         [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
             const auto n = numberIn(v, 1, 20);
             if (!n)
                 return "--com takes 1 to 20";
             o.com = static_cast<std::uint16_t>(*n);
             return std::nullopt;
         }},
        {"--device", true,
         [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
             if (v.empty())
                 return "--device takes a path";
             o.device = std::string(v);
             return std::nullopt;
         }},
        {"--control", true,
         [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
             if (v.empty())
                 return "--control takes a path";
             o.control = std::string(v);
             return std::nullopt;
         }},
        {"--pace", false,
         [](SimOptions& o, std::string_view) -> std::optional<std::string> {
             o.pace = true;
             return std::nullopt;
         }},
        {"--echo", false,
         [](SimOptions& o, std::string_view) -> std::optional<std::string> {
             o.echo = true;
             return std::nullopt;
         }},
        {"--baud", true,
         [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
             const auto n = numberIn(v, 1, 115200);
             if (!n || !line::baudIndexOf(static_cast<std::uint32_t>(*n)))
                 return "--baud takes " + line::baudRatesInWords();
             o.baud = static_cast<std::uint32_t>(*n);
             return std::nullopt;
         }},
        {"--seed", true,
         [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
             const auto n = numberIn(v, 0, 0xFFFFFFFFL);
             if (!n)
                 return "--seed takes 0 to 4294967295";
             o.seed = static_cast<std::uint32_t>(*n);
             return std::nullopt;
         }},
        {"--help", false,
         [](SimOptions& o, std::string_view) -> std::optional<std::string> {
             o.help = true;
             return std::nullopt;
         }},
        {"--version", false,
         [](SimOptions& o, std::string_view) -> std::optional<std::string> {
             o.version = true;
             return std::nullopt;
         }},
    }};
    return rules;
}

} // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    SimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> value;
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : optionRules()) {
            if (candidate.name == name)
                rule = &candidate;
        }
        if (rule == nullptr)
            return {std::nullopt, "unknown option " + std::string(args[i])};
        if (!rule->takesValue && value)
            return {std::nullopt, std::string(name) + " takes no value"};
        if (rule->takesValue && !value) {
            if (i + 1 >= args.size())
                return {std::nullopt, std::string(name) + " needs a value"};
            value = args[++i];
        }
        if (auto error = rule->apply(options, value.value_or("")))
            return {std::nullopt, *error};
    }
    return {options, {}};
}

std::string_view usageText() {
    return "usage: qlx8-sim [options]\n"
           "Simulates a QLX-8 temperature controller answering Modbus ASCII/RTU on a pseudo-terminal.\n"
           "  --channels 8|6|4|3   channels the controller has (default 8)\n"
           "  --level 0..4         operation level (default 0)\n"
           "  --address N          station address 1..247 (default 1)\n"
           "  --mode ascii|rtu     framing (default ascii)\n"
           "  --com N              link the device as COMN in $QLX8_PORTS_DIR (1..20)\n"
           "  --device PATH        serve an existing serial device instead of a new pseudo-terminal\n"
           "  --control PATH       control socket (default: a fresh path, printed at start)\n"
           "  --pace               hold each reply for its time on the wire at --baud\n"
           "  --echo               send every byte the program sends back to it, as an adapter that\n"
           "                       hears its own transmission\n"
           "  --baud N             2400..115200 (default 9600)\n"
           "  --seed N             seed of measurement noise and injected faults (default 1)\n"
           "  --help               this text\n"
           "  --version            the simulator's version\n"
           "Control protocol, one command per line: get ADDR | set ADDR VALUE | stats | replug |\n"
           "  fault drop|corrupt|split|wrong-address|noise [COUNT] | fault delay MS [COUNT] |\n"
           "  fault exception CODE [COUNT] | fault duplicate [COUNT [GAP_MS]] |\n"
           "  fault echo on|off | fault silent on|off | fault vanish | fault clear\n";
}

} // namespace qlx8::sim
