/*
 * Writes and reads backup files: JSON with a header, a "parameters" list and an optional "program"
 * of eight patterns. formatBackup lays the text out by hand so that each parameter and each
 * pattern sits on a line of its own. parseBackup runs parseJson, readHeader, readParameters and
 * readPatterns in that order; each failure goes through Refusal, which throws FileError naming the
 * file and a line found by counting newlines in the raw text, since the parsed JSON keeps no
 * positions. The rest reads text files under a size cap, writes them atomically or only as new
 * files, and formats firmware words and the current UTC time.
 */
#include "backup/backup_file.h"

#include "backup/file_error.h"
#include "device/value_format.h"
#include "files/atomic_write.h"
#include "files/error_text.h"
#include "files/file_kind.h"
#include "files/regular_file.h"
#include "files/shown_text.h"
#include "line/settings_word.h"
#include "modbus/frame_codec.h"
#include "modbus/parse_scaled.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>

namespace qlx8::backup {

namespace fs = std::filesystem;
using model::kPatternCount;
using model::kStepCount;
using nlohmann::ordered_json;

namespace {

// readHeader demands this exact format text and version.
constexpr std::string_view kFormat = "qlx8ctl-backup";
constexpr int kVersion = 1;
constexpr int kMaxLink = 9; // 0..7 a pattern, 8 program end, 9 run stop
// Ranges parsePattern enforces on loop-count and max-step.
constexpr int kMaxLoopCount = 99;
constexpr int kMaxStepIndex = 7;

// The lines of the occurrences of `key` after the first occurrence of `section`, one after the
// other; 0 once there are no more. Walks the text once however many keys are asked for.
class KeyLines {
public:
    // With no section in the text at_ starts at npos, and next() returns 0 at once.
    KeyLines(const std::string& text, std::string_view section, std::string_view key)
        : text_(text), key_(key), at_(text.find(section)) {}

    // The search starts one past the last match so neither the section text nor the previous key
    // is found again; newlines are counted only from the previous match onward, so all the calls
    // together walk the text once. A key on the text's third line returns 3.
    int next() {
        if (at_ == std::string::npos)
            return 0;
        const std::size_t found = text_.find(key_, at_ + 1);
        if (found == std::string::npos) {
            at_ = found;
            return 0;
        }
        line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_),
                                             text_.begin() + static_cast<std::ptrdiff_t>(found), '\n'));
        counted_ = found;
        at_ = found;
        return line_;
    }

private:
    const std::string& text_;
    std::string_view key_;
    std::size_t at_;
    std::size_t counted_ = 0;
    int line_ = 1;
};

int lineOfByte(const std::string& text, std::size_t byte) {
    byte = std::min(byte, text.size());
    return 1 +
           static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(byte), '\n'));
}

// The reader keeps one of two equal keys in an object and says nothing, so a file that sets a value
// twice would silently lose one; the parser's callback notes the first key met twice in one object,
// and which occurrence of that key in the text it was.
class DuplicateKeys {
public:
    // Keeps one set of keys per open object, so equal keys in different objects pass, while
    // occurrences_ counts each key over the whole text so its number matches lineOfKey's count of
    // that key in the text. Only the first duplicate is kept. "a" once in one object and twice in
    // the next gives occurrence 3. Returning true keeps every parsed value.
    bool operator()(int, ordered_json::parse_event_t event, ordered_json& parsed) {
        if (event == ordered_json::parse_event_t::object_start) {
            open_.emplace_back();
        } else if (event == ordered_json::parse_event_t::object_end) {
            open_.pop_back();
        } else if (event == ordered_json::parse_event_t::key && parsed.is_string()) {
            const std::string& key = parsed.get_ref<const std::string&>();
            const int occurrence = ++occurrences_[key];
            if (!open_.empty() && !open_.back().insert(key).second && !duplicate_) {
                duplicate_ = key;
                occurrence_ = occurrence;
            }
        }
        return true;
    }
    const std::optional<std::string>& duplicate() const { return duplicate_; }
    int occurrence() const { return occurrence_; }

private:
    std::vector<std::set<std::string>> open_;
    std::map<std::string, int> occurrences_;
    std::optional<std::string> duplicate_;
    int occurrence_ = 0;
};

// The line of the `occurrence`-th "KEY": in the text (a key, as a string value is never followed by
// a colon); 1 when it is not found as written (a key with escapes).
int lineOfKey(const std::string& text, const std::string& key, int occurrence) {
    // Quoting through dump escapes the key as JSON would; only matches followed by a colon, after
    // any whitespace, are counted.
    const std::string quoted = ordered_json(key).dump();
    std::size_t at = 0;
    while ((at = text.find(quoted, at)) != std::string::npos) {
        const std::size_t colon = text.find_first_not_of(" \t\r\n", at + quoted.size());
        if (colon != std::string::npos && text[colon] == ':' && --occurrence == 0)
            return lineOfByte(text, at);
        at += quoted.size();
    }
    return 1;
}

// Holds references to the file name and text, so it must not outlive them; every refusal throws,
// with the text "name:line: reason; the file is refused and nothing is written".
class Refusal {
public:
    Refusal(const std::string& fileName, const std::string& text) : fileName_(fileName), text_(text) {}
    [[noreturn]] void at(int line, const std::string& reason) const {
        throw FileError(files::shownText(fileName_ + ":" + std::to_string(line) + ": " + reason +
                                         "; the file is refused and nothing is written"));
    }
    // At the line where `key` first stands, or line 1.
    [[noreturn]] void atKey(std::string_view key, const std::string& reason) const {
        // The first raw occurrence of the key anywhere in the text gives the line.
        const std::size_t at = text_.find(key);
        this->at(at == std::string::npos ? 1 : lineOfByte(text_, at), reason);
    }

private:
    const std::string& fileName_;
    const std::string& text_;
};

// Device-wide entries (channel 0) get no "channel" key; without an address the value is shown for
// block entry 1.
std::string parameterLine(const BackupEntry& entry, int channels) {
    ordered_json item;
    item["name"] = entry.ref.entry->name;
    if (entry.ref.channel != 0)
        item["channel"] = entry.ref.channel;
    const auto address = device::addressOf(*entry.ref.entry, entry.ref.channel, channels);
    item["value"] = device::displayValue(*entry.ref.entry, address ? address->blockEntry : 1, entry.word);
    return item.dump();
}

// Stored set values are signed; their low 16 bits go to formatValue with one decimal, the text
// parsePattern reads back. Execution times stay plain integers.
std::string patternLine(const model::ProgramData& program, std::size_t p) {
    ordered_json item;
    item["pattern"] = p;
    item["max-step"] = program.maxStep[p];
    item["loop-count"] = program.loopCount[p];
    item["link-pattern"] = program.linkPattern[p];
    ordered_json setValues = ordered_json::array();
    ordered_json execTimes = ordered_json::array();
    for (std::size_t s = 0; s < kStepCount; ++s) {
        setValues.push_back(
            device::formatValue(static_cast<std::uint16_t>(program.setValue[p][s] & 0xFFFF), 1));
        execTimes.push_back(program.execTime[p][s]);
    }
    item["set-value"] = setValues;
    item["exec-time"] = execTimes;
    return item.dump();
}

// refuse is expected not to return, since callers pass lambdas around Refusal::at, so the cast is
// only reached for a whole number in range: 8 against 0 to 7 is refused.
int integerIn(const ordered_json& value, int low, int high,
              const std::function<void(const std::string&)>& refuse, const std::string& what) {
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
        refuse(what + " must be a whole number " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(value.get<long long>());
}

// Checks run in a fixed order (shape, keys, name, catalogue, backup membership, channel,
// existence, value), so the first problem is the one reported.
BackupEntry parseParameter(const ordered_json& item, int channels,
                           const std::function<void(const std::string&)>& refuse) {
    if (!item.is_object())
        refuse("a parameter must be an object with name, channel and value");
    for (const auto& [key, value] : item.items())
        if (key != "name" && key != "channel" && key != "value")
            refuse("unknown key \"" + key + "\" in a parameter");
    if (!item.contains("name") || !item["name"].is_string())
        refuse("a parameter lacks its name");
    const std::string name = item["name"].get<std::string>();
    const device::CatalogueEntry* entry = device::findParameter(name);
    if (entry == nullptr)
        refuse("no parameter named \"" + name + "\"");
    if (!entry->inBackup())
        refuse(name + " is live state, which backups do not hold");
    int channel = 0;
    if (entry->scope != device::Scope::Device) {
        if (!item.contains("channel"))
            refuse(name + " lacks its channel");
        // Channels 1 to 8 pass here; addressOf then refuses one the controller lacks, as channel 7
        // on a 4-channel unit.
        channel = integerIn(item["channel"], 1, 8, refuse, name + "'s channel");
    } else if (item.contains("channel")) {
        refuse(name + " belongs to the whole controller and takes no channel");
    }
    const auto address = device::addressOf(*entry, channel, channels);
    if (!address)
        refuse(name + "." + std::to_string(channel) + " does not exist on a " + std::to_string(channels) +
               "-channel controller");
    if (!item.contains("value") || !item["value"].is_string())
        refuse(name + " lacks its value (a text such as \"25.0\" or \"K Type\")");
    const auto parsed =
        device::parseDisplayValue(*entry, address->blockEntry, item["value"].get<std::string>());
    if (const auto* refused = std::get_if<device::RefusedValue>(&parsed))
        refuse(name + ": " + refused->reason);
    // The line stays 0 here; readParameters sets it.
    return {{entry, channel}, std::get<std::uint16_t>(parsed), 0};
}

void parsePattern(const ordered_json& item, std::size_t p, model::ProgramData& program,
                  const std::function<void(const std::string&)>& refuse) {
    if (!item.is_object())
        refuse("a program pattern must be an object");
    // Requiring all six keys and then a size of six leaves no room for any other key.
    for (const char* key : {"pattern", "max-step", "loop-count", "link-pattern", "set-value", "exec-time"})
        if (!item.contains(key))
            refuse("program pattern lacks \"" + std::string(key) + "\"");
    if (item.size() != 6)
        refuse("program pattern has unknown keys");
    // Each pattern must name its own index, so the list is 0 to 7 in order.
    if (integerIn(item["pattern"], 0, 7, refuse, "pattern") != static_cast<int>(p))
        refuse("program patterns must be listed 0 to 7 in order");
    program.maxStep[p] = integerIn(item["max-step"], 0, kMaxStepIndex, refuse, "max-step");
    program.loopCount[p] = integerIn(item["loop-count"], 0, kMaxLoopCount, refuse, "loop-count");
    program.linkPattern[p] = integerIn(item["link-pattern"], 0, kMaxLink, refuse, "link-pattern");
    const ordered_json& setValues = item["set-value"];
    const ordered_json& execTimes = item["exec-time"];
    if (!setValues.is_array() || setValues.size() != kStepCount || !execTimes.is_array() ||
        execTimes.size() != kStepCount)
        refuse("set-value and exec-time must list 8 steps each");
    for (std::size_t s = 0; s < kStepCount; ++s) {
        if (!setValues[s].is_string())
            refuse("set-value of step " + std::to_string(s) + " must be a text such as \"23.5\"");
        const std::string text = setValues[s].get<std::string>();
        // At most one digit may follow a point: "23.5" passes, "23.55" is refused.
        const std::size_t point = text.find('.');
        const int word = modbus::parseScaled(text, 1);
        if (word == modbus::kParseInvalid || (point != std::string::npos && text.size() - point - 1 > 1))
            refuse("set-value of step " + std::to_string(s) + " is not a number with one decimal: \"" + text +
                   "\"");
        // A word of 0x8000 or more is stored negative: 0xFFFB becomes -5.
        program.setValue[p][s] = word >= 0x8000 ? word - 0x10000 : word;
        program.execTime[p][s] =
            integerIn(execTimes[s], 0, model::kHighestWord, refuse, "exec-time of step " + std::to_string(s));
    }
}

} // namespace

// ordered_json keeps the header keys in insertion order. The station is written only when
// recorded, an empty parameter list becomes "[]", and a program always lists all eight patterns.
std::string formatBackup(const Backup& backup) {
    ordered_json header;
    header["format"] = kFormat;
    header["version"] = kVersion;
    header["kind"] = backup.kind;
    header["firmware"] = backup.firmware;
    header["date"] = backup.date;
    header["channels"] = backup.channels;
    if (backup.station)
        header["station"] = *backup.station;
    std::string text = "{\n";
    for (const auto& [key, value] : header.items())
        text += "  " + ordered_json(key).dump() + ": " + value.dump() + ",\n";
    text += "  \"parameters\": [";
    for (std::size_t i = 0; i < backup.parameters.size(); ++i)
        text += (i == 0 ? "\n    " : ",\n    ") + parameterLine(backup.parameters[i], backup.channels);
    text += backup.parameters.empty() ? "]" : "\n  ]";
    if (backup.program) {
        text += ",\n  \"program\": [";
        for (std::size_t p = 0; p < kPatternCount; ++p)
            text += (p == 0 ? "\n    " : ",\n    ") + patternLine(*backup.program, p);
        text += "\n  ]";
    }
    return text + "\n}\n";
}

namespace {

// The text as JSON whose objects name each key once.
ordered_json parseJson(const std::string& text, const Refusal& refusal) {
    // Duplicate keys are only checked once the parse succeeds.
    ordered_json root;
    DuplicateKeys duplicates;
    try {
        root = ordered_json::parse(text, std::ref(duplicates));
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's byte count starts at 1, so one is taken off to get the offset; 0 stays 0.
        refusal.at(lineOfByte(text, error.byte == 0 ? 0 : error.byte - 1), "not valid JSON");
    } catch (const nlohmann::json::out_of_range& error) {
        // A number too large for a double (1E400); the reader names it but gives no position.
        const std::string what = error.what();
        // The number is taken from between the first and last quote of the message and looked up
        // in the text to place the refusal.
        const std::size_t open = what.find('\'');
        const std::size_t close = what.rfind('\'');
        const std::string number = open < close ? what.substr(open + 1, close - open - 1) : std::string();
        refusal.atKey(number.empty() ? std::string_view("\x01") : std::string_view(number),
                      "not valid JSON (a number too large)");
    }
    if (const auto& key = duplicates.duplicate())
        refusal.at(lineOfKey(text, *key, duplicates.occurrence()),
                   "the key \"" + *key + "\" stands twice in one object");
    return root;
}

// Format, version, kind, firmware, date, channels and the station if recorded; any other key but the two
// lists is refused.
void readHeader(ordered_json& root, const Refusal& refusal, Backup& backup) {
    if (!root.is_object() || !root.contains("format") || root["format"] != kFormat)
        refusal.at(1, "not a qlx8ctl backup (no \"format\": \"qlx8ctl-backup\")");
    if (!root.contains("version") || root["version"] != kVersion)
        refusal.atKey("\"version\"", "backup version " +
                                         (root.contains("version") ? root["version"].dump() : "?") +
                                         " is not one this qlx8ctl reads (1)");
    // Refusal throws, so get is reached only for a string.
    const auto headerText = [&](const char* key) {
        if (!root.contains(key) || !root[key].is_string())
            refusal.atKey(std::string("\"") + key + "\"", std::string("the header lacks \"") + key + "\"");
        return root[key].get<std::string>();
    };
    backup.kind = headerText("kind");
    if (backup.kind != "backup" && backup.kind != "journal")
        refusal.atKey("\"kind\"", "kind must be \"backup\" or \"journal\"");
    backup.firmware = headerText("firmware");
    backup.date = headerText("date");
    // Only 8, 6, 4 or 3 channels are accepted.
    if (!root.contains("channels") || !root["channels"].is_number_integer() ||
        (root["channels"] != 8 && root["channels"] != 6 && root["channels"] != 4 && root["channels"] != 3))
        refusal.atKey("\"channels\"", "channels must be 8, 6, 4 or 3");
    backup.channels = root["channels"].get<int>();
    // The station is optional; when present it must lie in line::kMinAddress to line::kMaxAddress.
    if (root.contains("station")) {
        const ordered_json& station = root["station"];
        if (!station.is_number_integer() || station.get<long long>() < line::kMinAddress ||
            station.get<long long>() > line::kMaxAddress)
            refusal.atKey("\"station\"", "station must be a whole number " +
                                             std::to_string(line::kMinAddress) + " to " +
                                             std::to_string(line::kMaxAddress));
        backup.station = station.get<int>();
    }
    // Unknown keys are checked last, so a missing or bad required key is reported before them.
    for (const auto& [key, value] : root.items())
        if (key != "format" && key != "version" && key != "kind" && key != "firmware" && key != "date" &&
            key != "channels" && key != "station" && key != "parameters" && key != "program")
            refusal.atKey("\"" + key + "\"", "unknown key \"" + key + "\"");
}

// Each parameter once, refused at its own line.
void readParameters(ordered_json& root, const std::string& text, const Refusal& refusal, Backup& backup) {
    // Each parameter takes the next "name" after "parameters" for its line, which assumes one name
    // key per item, in list order. The seen set holds catalogue entry and channel, so the same
    // name and channel twice is refused.
    if (!root.contains("parameters") || !root["parameters"].is_array())
        refusal.at(1, "the file lacks its \"parameters\" list");
    std::set<std::pair<const device::CatalogueEntry*, int>> seen;
    const ordered_json& parameters = root["parameters"];
    KeyLines parameterLines(text, "\"parameters\"", "\"name\"");
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int line = parameterLines.next();
        const auto refuse = [&](const std::string& reason) { refusal.at(line, reason); };
        BackupEntry entry = parseParameter(parameters[i], backup.channels, refuse);
        entry.line = line;
        if (!seen.emplace(entry.ref.entry, entry.ref.channel).second)
            refuse(entry.ref.label() + " is listed twice");
        backup.parameters.push_back(entry);
    }
}

// The program is optional; when present it lists every pattern.
void readPatterns(ordered_json& root, const std::string& text, const Refusal& refusal, Backup& backup) {
    // Without a program key, backup.program stays empty; with one, all eight patterns must be
    // given.
    if (!root.contains("program"))
        return;
    const ordered_json& program = root["program"];
    if (!program.is_array() || program.size() != kPatternCount)
        refusal.atKey("\"program\"", "the program must list 8 patterns");
    backup.program.emplace();
    KeyLines patternLines(text, "\"program\"", "\"pattern\"");
    for (std::size_t p = 0; p < kPatternCount; ++p) {
        const int line = patternLines.next();
        parsePattern(program[p], p, *backup.program,
                     [&](const std::string& reason) { refusal.at(line, reason); });
    }
}

} // namespace

// Each step throws at its first problem, so a returned backup has passed every check.
Backup parseBackup(const std::string& text, const std::string& fileName) {
    const Refusal refusal(fileName, text);
    ordered_json root = parseJson(text, refusal);
    Backup backup;
    readHeader(root, refusal, backup);
    readParameters(root, text, refusal, backup);
    readPatterns(root, text, refusal, backup);
    return backup;
}

namespace {

// Backups and journals are some tens of kilobytes; a file far larger is not one, and reading a device
// or a pipe might never end.
constexpr std::size_t kMaxTextFileSize = std::size_t{4} * 1024 * 1024;

// Messages read "cannot read <path>: <reason>".
FileError fileError(const std::string& what, const fs::path& file, const std::string& reason) {
    return FileError(files::shownText(what + " " + file.string() + ": " + reason));
}

} // namespace

// A file over the cap breaks out of the switch to the final throw, which states the limit in MiB;
// a folder and a special file are told apart by their mode.
std::string readTextFile(const fs::path& file) {
    const files::FileText read = files::readRegularFile(file, kMaxTextFileSize);
    switch (read.fault) {
    case files::ReadFault::None:
        return read.text;
    case files::ReadFault::System:
        throw fileError("cannot read", file, files::errorText(read.error));
    case files::ReadFault::NotRegular:
        throw fileError("cannot read", file,
                        S_ISDIR(read.mode)
                            ? std::string("is a folder")
                            : "is not a regular file (" + files::specialFileKind(read.mode) + ")");
    case files::ReadFault::TooLarge:
        break;
    }
    throw fileError("cannot read", file,
                    "larger than " + std::to_string(kMaxTextFileSize / 1024 / 1024) + " MiB");
}

void writeTextFileAtomically(const fs::path& file, const std::string& text) {
    if (const files::WriteFailure failure = files::writeFileAtomically(file, text))
        throw fileError("cannot write", file, *failure);
}

// Throws on failure; true only when the file was written, false for any other outcome.
bool writeNewTextFile(const fs::path& file, const std::string& text) {
    const files::NewFileResult result = files::writeNewFile(file, text);
    if (result.outcome == files::NewFile::Failed)
        throw fileError("cannot write", file, result.failure);
    return result.outcome == files::NewFile::Written;
}

// High byte in decimal, low byte through byteToHex: 0x0213 gives "2." followed by byteToHex(0x13).
std::string firmwareText(std::uint16_t word) {
    return std::to_string(word >> 8) + "." + modbus::byteToHex(word & 0xFF);
}

// Current time in UTC to the second, as YYYY-MM-DDTHH:MM:SSZ; the 20 characters fit the buffer.
std::string isoTimeNow() {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace qlx8::backup
