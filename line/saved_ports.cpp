/*
 * Loads and saves the user's list of extra ports: network addresses, and RS-485 delays for local
 * COM ports, one per line. loadSavedPorts reads the text through the settings-list reader and
 * hands each line to readLine. readLine sends the line to parseRs485Line or to the network-address
 * parser and files the result into the SavedPorts being filled. A line neither accepts is kept in
 * unreadLines with a message in problems. saveSavedPorts writes network ports, then enabled RS-485
 * ports, then those unread lines, so a save keeps what a load did not understand.
 */
#include "line/saved_ports.h"

#include "files/settings_list.h"
#include "files/shown_text.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace qlx8::line {

namespace {

constexpr std::string_view kRs485Word = "rs485";
constexpr std::string_view kHolds = "a list of ports";
constexpr std::uint16_t kMaxComNumber = 255;

// Only a non-empty text that is wholly a decimal number passes. from_chars takes a leading minus
// but no plus and no spaces, so " 5" and "+5" fail, while "-5" reaches the caller's range check.
std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::chrono::milliseconds> delayOf(std::string_view text) {
    const std::optional<long> value = wholeNumber(text);
    // The bounds are inclusive: "1000" passes, while "1001" and "-1" do not.
    if (!value || *value < 0 || *value > kMaxRs485Delay.count())
        return std::nullopt;
    return std::chrono::milliseconds(*value);
}

std::string delayRange() {
    return "0 to " + std::to_string(kMaxRs485Delay.count()) + " ms";
}

struct Rs485Line {
    std::uint16_t port = 0;
    serial::Rs485Settings settings;
};

// "rs485 COM5 BEFORE AFTER".
std::variant<Rs485Line, std::string> parseRs485Line(const std::string& line) {
    std::istringstream words(line);
    std::string keyword;
    std::string port;
    std::string before;
    std::string after;
    std::string extra;
    // Words that are missing leave their strings empty. An empty `after` therefore means fewer
    // than four words, and a fifth word read into `extra` means too many.
    words >> keyword >> port >> before >> after;
    if (keyword != kRs485Word || after.empty() || (words >> extra))
        return std::string("an RS-485 port is written \"rs485 COMn BEFORE_MS AFTER_MS\"");
    // At least one character must follow "COM". "COM5" and "COM05" both give 5, while "COM",
    // "COM0" and "COM256" are refused.
    const std::optional<long> number = port.size() > 3 && port.starts_with("COM")
                                           ? wholeNumber(std::string_view(port).substr(3))
                                           : std::nullopt;
    if (!number || *number < 1 || *number > kMaxComNumber)
        return "\"" + port + "\" is no COM port";
    const auto delayBefore = delayOf(before);
    const auto delayAfter = delayOf(after);
    if (!delayBefore || !delayAfter)
        return "the RS-485 delays take " + delayRange();
    return Rs485Line{static_cast<std::uint16_t>(*number), {true, *delayBefore, *delayAfter}};
}

void readLine(const std::filesystem::path& file, int number, const std::string& text, SavedPorts& ports) {
    // A line ending as on Windows is read as it would be without the carriage return; a line not
    // understood is kept byte for byte.
    const std::string line = text.ends_with('\r') ? text.substr(0, text.size() - 1) : text;
    // A blank or whitespace-only line is skipped without a problem or an unread copy, so the next
    // save drops it.
    if (line.find_first_not_of(" \t") == std::string::npos)
        return;
    std::string problem;
    // Any line that opens with the word goes this way. "rs4850 ..." is therefore reported with the
    // RS-485 format message rather than tried as an address.
    if (line.starts_with(kRs485Word)) {
        auto parsed = parseRs485Line(line);
        if (const auto* entry = std::get_if<Rs485Line>(&parsed)) {
            // A later line for the same port replaces an earlier one.
            ports.rs485Ports[entry->port] = entry->settings;
            return;
        }
        problem = std::get<std::string>(parsed);
    } else {
        auto parsed = serial::parseNetworkAddress(line);
        if (const auto* address = std::get_if<serial::NetworkAddress>(&parsed)) {
            addNetworkPort(ports, *address); // a second copy of an address adds nothing
            return;
        }
        problem = std::get<std::string>(parsed);
    }
    // The raw text, carriage return included, is what is kept, so a save writes it back ending in
    // CR LF as before. The message passes both the line and the problem through shownText.
    ports.unreadLines.push_back(text);
    ports.problems.push_back(file.string() + " line " + std::to_string(number) + ": \"" +
                             files::shownText(line) +
                             "\" is kept but not used: " + files::shownText(problem));
}

} // namespace

SavedPorts loadSavedPorts(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kSavedPortsFileName;
    SavedPorts ports;
    const files::SettingsListText read = files::readSettingsList(file, kMaxSavedPortsFileRead, kHolds);
    ports.writable = read.writable;
    if (read.problem)
        ports.problems.push_back(*read.problem);
    std::istringstream lines(read.text);
    std::string line;
    // Line numbers start at 1 and count blank lines too, so messages match an editor's numbering.
    for (int number = 1; std::getline(lines, line); ++number)
        readLine(file, number, line, ports);
    return ports;
}

std::optional<std::string> saveSavedPorts(const std::filesystem::path& folder, const SavedPorts& ports) {
    std::string text;
    for (const serial::NetworkAddress& address : ports.networkPorts)
        text += serial::networkAddressText(address) + "\n";
    // The map iterates in ascending port number, so RS-485 lines come out sorted. Disabled
    // settings are not written, so they are gone after the next load.
    for (const auto& [port, settings] : ports.rs485Ports)
        if (settings.enabled)
            text += std::string(kRs485Word) + " COM" + std::to_string(port) + " " +
                    std::to_string(settings.delayBeforeSend.count()) + " " +
                    std::to_string(settings.delayAfterSend.count()) + "\n";
    for (const std::string& line : ports.unreadLines)
        text += line + "\n";
    return files::writeSettingsList(folder / kSavedPortsFileName, text, ports.writable, kHolds);
}

bool addNetworkPort(SavedPorts& ports, const serial::NetworkAddress& address) {
    if (std::ranges::find(ports.networkPorts, address) != ports.networkPorts.end())
        return false;
    ports.networkPorts.push_back(address);
    return true;
}

bool removeNetworkPort(SavedPorts& ports, const serial::NetworkAddress& address) {
    // Erases every equal entry and reports whether there was any.
    return std::erase(ports.networkPorts, address) > 0;
}

std::variant<serial::Rs485Settings, std::string> parseRs485Delays(const std::string& text) {
    // The text is split at the first comma: "10,20" gives 10 before and 20 after. "10,20,30" fails
    // because "20,30" is not wholly a number, and an empty side fails as well.
    const std::size_t comma = text.find(',');
    const std::string wrong = "the RS-485 delays are written BEFORE,AFTER in milliseconds, each " +
                              delayRange() + ", not \"" + text + "\"";
    if (comma == std::string::npos)
        return wrong;
    const auto before = delayOf(std::string_view(text).substr(0, comma));
    const auto after = delayOf(std::string_view(text).substr(comma + 1));
    if (!before || !after)
        return wrong;
    return serial::Rs485Settings{true, *before, *after};
}

} // namespace qlx8::line
