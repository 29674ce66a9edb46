/*
 * Turns the simulator's command line into SimOptions through a fixed table of rules. Each rule
 * pairs an option name with whether it takes a value and a function that checks the text and
 * stores it into one field. parseOptions splits "--name=value" or takes the next argument as the
 * value, looks the rule up by exact name, and stops at the first refusal with its message. Options
 * apply in order, so a later one overrides an earlier one that sets the same field. The rule
 * builders capture the field as a pointer to member, so one lambda shape serves every number, path
 * and flag option.
 */
#include "sim/sim_options.h"

#include "line/settings_word.h"
#include "line/station_list.h"
#include "sim/control_commands.h"
#include "sim/register_model.h"

#include <array>
#include <functional>

namespace qlx8::sim {

namespace {

using Apply = std::function<std::optional<std::string>(SimOptions&, std::string_view)>;

// apply returns a message when it refuses the value and nullopt once it has stored it; takesValue
// decides whether parseOptions demands a value or refuses one.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    Apply apply;
};

// Keeps parseNumber's result only when it lies in [low, high], bounds included: "9" with low 3 and
// high 8 gives nullopt, as does text parseNumber rejects.
std::optional<long> numberIn(std::string_view text, long low, long high) {
    const auto value = parseNumber(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

// A number within [low, high], and one `accepted` takes when given, stored as Value.
template <typename Value, typename Field>
OptionRule numberRule(std::string_view name, long low, long high, const std::string& refusal,
                      Field SimOptions::*field, bool (*accepted)(long) = nullptr) {
    // Everything is captured by value, the refusal string included, so the rule stays valid after
    // the builder's arguments are gone.
    return {name, true, [=](SimOptions& o, std::string_view v) -> std::optional<std::string> {
                const auto n = numberIn(v, low, high);
                // The range test runs first, so accepted only ever sees in-range values; for
                // --channels the range 3 to 8 alone would let 5 and 7 through to
                // validChannelCount.
                if (!n || (accepted != nullptr && !accepted(*n)))
                    return refusal;
                // The cast cannot wrap, because each rule in optionRules keeps its range within
                // Value: up to 65535 for uint16_t fields and up to 0xFFFFFFFF for the uint32_t
                // seed.
                o.*field = static_cast<Value>(*n);
                return std::nullopt;
            }};
}

OptionRule pathRule(std::string_view name, std::optional<std::string> SimOptions::*field) {
    return {name, true, [=](SimOptions& o, std::string_view v) -> std::optional<std::string> {
                // An empty value, as from "--device=", is refused; any other text is stored as
                // given, without checking that the path exists.
                if (v.empty())
                    return std::string(name) + " takes a path";
                // Assigning fills the optional, so its presence alone tells later code that the
                // option was given.
                o.*field = std::string(v);
                return std::nullopt;
            }};
}

OptionRule flagRule(std::string_view name, bool SimOptions::*field) {
    // A flag can only be turned on: giving it twice changes nothing, and parseOptions refuses
    // "--pace=x" before apply runs.
    return {name, false, [=](SimOptions& o, std::string_view) -> std::optional<std::string> {
                o.*field = true;
                return std::nullopt;
            }};
}

OptionRule modeRule() {
    return {"--mode", true, [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
                // Only the exact lower-case words pass: "RTU" is refused.
                if (v != "ascii" && v != "rtu")
                    return "--mode takes ascii or rtu";
                o.mode = v == "rtu" ? modbus::Mode::Rtu : modbus::Mode::Ascii;
                return std::nullopt;
            }};
}

// --address N is one controller; --stations LIST one controller at each address of the list.
OptionRule addressRule() {
    // --address replaces the whole station list with one entry, so of --address and --stations the
    // one later on the command line wins.
    return {"--address", true, [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
                const auto n = numberIn(v, line::kMinAddress, line::kMaxAddress);
                if (!n)
                    return "--address takes 1 to 247";
                o.stations = {static_cast<int>(*n)};
                return std::nullopt;
            }};
}

OptionRule stationsRule() {
    return {"--stations", true, [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
                // Splitting and range checks are left to parseStationList; on failure o.stations
                // keeps its earlier value.
                auto stations = line::parseStationList(v);
                if (!stations)
                    return "--stations takes addresses 1 to 247 and ranges, as 1,2,5-8";
                o.stations = std::move(*stations);
                return std::nullopt;
            }};
}

OptionRule bindRule() {
    return {"--bind", true, [](SimOptions& o, std::string_view v) -> std::optional<std::string> {
                // Only an empty value is refused here; the text is not checked as an IP address.
                if (v.empty())
                    return "--bind takes an IP address";
                o.bindAddress = std::string(v);
                return std::nullopt;
            }};
}

// The function-local static builds the table once, on the first call, and the baud refusal text is
// fixed from line::baudRatesInWords() at that moment. The array size must equal the number of
// entries.
const std::array<OptionRule, 17>& optionRules() {
    static const std::array<OptionRule, 17> rules{{
        numberRule<int>("--channels", 3, 8, "--channels takes 8, 6, 4 or 3", &SimOptions::channels,
                        [](long n) { return validChannelCount(static_cast<int>(n)); }),
        numberRule<int>("--level", 0, 4, "--level takes 0 to 4", &SimOptions::level),
        addressRule(),
        stationsRule(),
        modeRule(),
        numberRule<std::uint16_t>("--com", 1, 20, "--com takes 1 to 20", &SimOptions::com),
        pathRule("--device", &SimOptions::device),
        pathRule("--control", &SimOptions::control),
        numberRule<std::uint16_t>("--tcp", 0, 65535, "--tcp takes a port 0 to 65535", &SimOptions::tcpPort),
        numberRule<std::uint16_t>("--modbus-tcp", 0, 65535, "--modbus-tcp takes a port 0 to 65535",
                                  &SimOptions::modbusTcpPort),
        bindRule(),
        flagRule("--pace", &SimOptions::pace),
        flagRule("--echo", &SimOptions::echo),
        numberRule<std::uint32_t>(
            "--baud", 1, 115200, "--baud takes " + line::baudRatesInWords(), &SimOptions::baud,
            [](long n) { return line::baudIndexOf(static_cast<std::uint32_t>(n)).has_value(); }),
        numberRule<std::uint32_t>("--seed", 0, 0xFFFFFFFFL, "--seed takes 0 to 4294967295",
                                  &SimOptions::seed),
        flagRule("--help", &SimOptions::help),
        flagRule("--version", &SimOptions::version),
    }};
    return rules;
}

} // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    SimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> value;
        // Only an argument starting with "--" is split, and at its first '=': "--bind=::1" gives
        // name "--bind" and value "::1", while "x=1" stays whole and is reported as unknown.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const OptionRule* rule = nullptr;
        // The scan does not stop at a match; the names in the table are distinct, so at most one
        // rule matches.
        for (const OptionRule& candidate : optionRules()) {
            if (candidate.name == name)
                rule = &candidate;
        }
        if (rule == nullptr)
            return {std::nullopt, "unknown option " + std::string(args[i])};
        // "--pace=" still carries a value, an empty one, and is refused.
        if (!rule->takesValue && value)
            return {std::nullopt, std::string(name) + " takes no value"};
        // The next argument is taken as the value even when it starts with "--", so "--device
        // --pace" stores "--pace" as the path.
        if (rule->takesValue && !value) {
            if (i + 1 >= args.size())
                return {std::nullopt, std::string(name) + " needs a value"};
            value = args[++i];
        }
        // value_or("") only matters for flags, whose apply ignores the value.
        if (auto error = rule->apply(options, value.value_or("")))
            return {std::nullopt, *error};
    }
    // On success error is left empty; a caller tells the outcomes apart by whether options is set.
    return {options, {}};
}

std::string_view usageText() {
    return "usage: qlx8-sim [options]\n"
           "Simulates QLX-8 temperature controllers on one line answering Modbus ASCII/RTU on a\n"
           "pseudo-terminal, and on request Modbus TCP and the line's bytes over TCP.\n"
           "  --channels 8|6|4|3   channels the controller has (default 8)\n"
           "  --level 0..4         operation level (default 0)\n"
           "  --address N          one controller at station address 1..247 (default 1)\n"
           "  --stations LIST      one controller at each address of LIST, as 1,2,5-8,17; each has its\n"
           "                       own registers, plant and faults (see also the control's address)\n"
           "  --mode ascii|rtu     framing (default ascii)\n"
           "  --com N              link the device as COMN in $QLX8_PORTS_DIR (1..20)\n"
           "  --device PATH        serve an existing serial device instead of a new pseudo-terminal\n"
           "  --control PATH       control socket (default: a fresh path, printed at start)\n"
           "  --tcp PORT           also serve the line's bytes on this TCP port, as a serial device\n"
           "                       server: one client at a time (0: any free port, printed at start)\n"
           "  --modbus-tcp PORT    also serve Modbus TCP on this port, as a gateway: several clients,\n"
           "                       unit id = station address (0: any free port, printed at start)\n"
           "  --bind ADDRESS       the IP address the TCP ports listen on (default 127.0.0.1)\n"
           "  --pace               hold each reply for its time on the wire at --baud (over TCP:\n"
           "                       for the request's and the reply's time on such a line)\n"
           "  --echo               send every byte the program sends back to it, as an adapter that\n"
           "                       hears its own transmission\n"
           "  --baud N             2400..115200 (default 9600)\n"
           "  --seed N             seed of measurement noise and injected faults (default 1)\n"
           "  --help               this text\n"
           "  --version            the simulator's version\n"
           "Control protocol, one command per line: get ADDR | set ADDR VALUE | stats | replug |\n"
           "  fault drop|corrupt|split|wrong-address|noise [COUNT] | fault delay MS [COUNT] |\n"
           "  fault exception CODE [COUNT] | fault duplicate [COUNT [GAP_MS]] |\n"
           "  fault bytewise|join|wrong-id|wrong-id-first [COUNT] |\n"
           "  fault echo on|off | fault silent on|off | fault vanish | fault clear |\n"
           "  address N | stations | line\n"
           "A command acts on the first controller listed (fault silent, fault clear and stats on all);\n"
           "\"station N\" before or after it acts on the controller at address N instead:\n"
           "  station 5 get 0x4700 | fault drop 2 station 5 | station 5 address 2 (a collision)\n";
}

} // namespace qlx8::sim
