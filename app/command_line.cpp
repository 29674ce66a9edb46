/*
 * Turns the program's arguments into an Options value or the first error found. The loop reads
 * options left to right; an option that takes a value consumes the next argument. A small helper
 * validates each such value and returns a Refusal that stops parsing. Checks that involve two
 * options run only after the loop, so their order on the line does not matter. The trend span list
 * feeds both the usage text and the error message, so both name the spans the parser accepts.
 */
#include "app/command_line.h"

#include "trend/trend_spans.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace qlx8::app {

namespace {

// Accepts "COM" followed by a whole decimal number from 1 to 255: "COM3" gives 3. "COM" alone
// fails the size check. "com3", "COM0", "COM256", "COM3x" and "COM-1" are refused.
std::optional<int> parsePortName(const std::string& text) {
    if (text.size() < 4 || text.compare(0, 3, "COM") != 0)
        return std::nullopt;
    int number = 0;
    const char* first = text.data() + 3;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, number);
    if (ec != std::errc{} || end != last || number < 1 || number > 255)
        return std::nullopt;
    return number;
}

// The whole text must parse. from_chars can read "inf" or "nan", and the isfinite check refuses
// them. "2.5" gives 2.5 and "90000" is over the limit.
std::optional<double> parseSeconds(const std::string& text) {
    double seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 86400)
        return std::nullopt;
    return seconds;
}

// The spans the trend window offers, in seconds: "60, 300, ... or 86400".
std::string trendSpanChoices() {
    std::string text;
    // Joins with ", " and puts " or " before the last: spans 60, 300 and 900 give "60, 300 or
    // 900". One span gives just its number.
    const std::size_t count = std::size(trend::kTrendSpans);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += i + 1 == count ? " or " : ", ";
        text += std::to_string(trend::kTrendSpans[i].span.count());
    }
    return text;
}

// Only a whole integer that trendSpanIndex recognises is accepted, so a number that is not one of
// the listed spans is refused.
std::optional<std::chrono::seconds> parseTrendSpan(const std::string& text) {
    long long seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc{} || end != text.data() + text.size() ||
        !trend::trendSpanIndex(std::chrono::seconds(seconds)))
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

} // namespace

// The span list is built at run time and put in the middle of the text, so the help names the same
// spans the parser accepts.
std::string usageText() {
    return std::string(
               "Usage: qlx8-setup [options]\n"
               "Sets up and watches a QLX-8 eight-channel process controller over a serial line.\n"
               "\n"
               "  --port PORT          select PORT in the port list: COMn, or a network port\n"
               "                       tcp://HOST:PORT, rfc2217://HOST:PORT or modbus-tcp://HOST[:PORT],\n"
               "                       added to the list if it is not there\n"
               "  --connect            press Connect once the window is shown\n"
               "  --program FILE       open the ramp/soak editor with this program file loaded\n"
               "  --screenshot FILE    with --quit-after: save a PNG of the main window (of the editor\n"
               "                       with --program) before quitting\n"
               "  --window NAME        the window the screenshot shows: main (default), tune, secret,\n"
               "                       trend, traffic or bus (the trend window, the traffic monitor or\n"
               "                       the bus overview, opened at start)\n"
               "  --open NAME          open the trend window, the traffic monitor or the bus overview at\n"
               "                       start (trend, traffic or bus; may be given more than once)\n"
               "  --log FILE           log every scan cycle to the CSV file FILE from the start\n"
               "  --log-link           write each request and how it ended to standard error (also\n"
               "                       QLX8_LOG=link)\n"
               "  --trend-span SECONDS the span the trend window shows, in seconds:\n"
               "                       ") +
           trendSpanChoices() +
           "\n"
           "  --password TEXT      once connected, type TEXT into the password box\n"
           "  --unlock NUMBER      once connected, enter NUMBER in the lock box\n"
           "  --quit-after SECONDS quit after this many seconds\n"
           "  --help               show this text\n"
           "  --version            show the program's version\n";
}

namespace {

// What an option with a value left, when it refused its value.
using Refusal = std::optional<CommandLineError>;

// Text that looks like a network address is parsed as one, and the string alternative of the
// result carries the error. Anything else must be a COM name. Each kind sets only its own field.
Refusal takePort(const std::string* text, Options& options) {
    if (text == nullptr)
        return CommandLineError{"--port needs a port name such as COM3"};
    if (serial::looksLikeNetworkAddress(*text)) {
        auto parsed = serial::parseNetworkAddress(*text);
        if (const auto* problem = std::get_if<std::string>(&parsed))
            return CommandLineError{"--port: \"" + *text + "\": " + *problem};
        options.networkPort = std::get<serial::NetworkAddress>(parsed);
        return std::nullopt;
    }
    // Assigned even when parsing fails, so a refused name also clears any earlier --port COMn.
    options.port = parsePortName(*text);
    if (!options.port)
        return CommandLineError{"--port: \"" + *text + "\" is not a port name such as COM3"};
    return std::nullopt;
}

// A file name option; the name is never empty.
Refusal takeFileName(const std::string* text, std::string& file, const char* refusal) {
    if (text == nullptr || text->empty())
        return CommandLineError{refusal};
    file = *text;
    return std::nullopt;
}

Refusal takeScreenshotWindow(const std::string* text, Options& options) {
    // Names are compared exactly, so "Main" is refused.
    if (text == nullptr || (*text != "main" && *text != "tune" && *text != "secret" && *text != "trend" &&
                            *text != "traffic" && *text != "bus"))
        return CommandLineError{"--window takes main, tune, secret, trend, traffic or bus"};
    options.screenshotWindow = *text;
    return std::nullopt;
}

Refusal takeOpenWindow(const std::string* text, Options& options) {
    if (text == nullptr || (*text != "trend" && *text != "traffic" && *text != "bus"))
        return CommandLineError{"--open takes trend, traffic or bus"};
    // Each --open appends, and a window named twice is listed twice.
    options.openWindows.push_back(*text);
    return std::nullopt;
}

Refusal takeTrendSpan(const std::string* text, Options& options) {
    // A missing value and an unparsable one both end in the same message, which lists the valid
    // spans.
    options.trendSpan = text == nullptr ? std::nullopt : parseTrendSpan(*text);
    if (!options.trendSpan)
        return CommandLineError{"--trend-span takes one of the trend window's spans in seconds: " +
                                trendSpanChoices()};
    return std::nullopt;
}

// --password and --unlock: what is typed once connected, never empty.
Refusal takeTypedText(const std::string& arg, const std::string* text, Options& options) {
    if (text == nullptr || text->empty())
        return CommandLineError{arg + " needs a text"};
    (arg == "--password" ? options.password : options.unlock) = *text;
    return std::nullopt;
}

Refusal takeQuitAfter(const std::string* text, Options& options) {
    if (text == nullptr)
        return CommandLineError{"--quit-after needs a number of seconds"};
    options.quitAfterSeconds = parseSeconds(*text);
    if (!options.quitAfterSeconds)
        return CommandLineError{"--quit-after: \"" + *text + "\" is not a number of seconds (0 to 86400)"};
    return std::nullopt;
}

} // namespace

std::variant<Options, CommandLineError> parseCommandLine(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances `i` onto the value it returns, so the loop's ++i moves to the next option. For
        // {"--port", "COM3", "--connect"}, i goes 0 → 1 here and then to 2. With nothing left,
        // nullptr is returned and `i` stays.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        Refusal refusal;
        // --help and --version only set flags; parsing goes on, and a later error is still
        // returned.
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--connect")
            options.connect = true;
        else if (arg == "--port")
            refusal = takePort(value(), options);
        else if (arg == "--screenshot")
            refusal = takeFileName(value(), options.screenshot, "--screenshot needs a file name");
        else if (arg == "--program")
            refusal = takeFileName(value(), options.programFile, "--program needs a program file name");
        else if (arg == "--window")
            refusal = takeScreenshotWindow(value(), options);
        else if (arg == "--open")
            refusal = takeOpenWindow(value(), options);
        else if (arg == "--log")
            refusal = takeFileName(value(), options.logFile, "--log needs a file name");
        else if (arg == "--log-link")
            options.logLink = true;
        else if (arg == "--trend-span")
            refusal = takeTrendSpan(value(), options);
        else if (arg == "--password" || arg == "--unlock")
            refusal = takeTypedText(arg, value(), options);
        else if (arg == "--quit-after")
            refusal = takeQuitAfter(value(), options);
        else
            refusal = CommandLineError{"unknown option \"" + arg + "\""};
        if (refusal)
            return *refusal;
    }
    // Checked after all arguments, so "--quit-after 5 --screenshot a.png" is accepted the same as
    // the reverse order.
    if (!options.screenshot.empty() && !options.quitAfterSeconds)
        return CommandLineError{"--screenshot needs --quit-after"};
    return options;
}

} // namespace qlx8::app
