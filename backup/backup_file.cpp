#include "backup/backup_file.h"

#include "backup/file_error.h"
#include "device/value_format.h"
#include "modbus/frame_codec.h"
#include "modbus/parse_scaled.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx8::backup {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using program_editor::kPatternCount;
using program_editor::kStepCount;

namespace {

constexpr std::string_view kFormat = "qlx8ctl-backup";
constexpr int kVersion = 1;
constexpr int kMaxLink = 9; // 0..7 a pattern, 8 program end, 9 run stop
constexpr int kMaxLoopCount = 99;
constexpr int kMaxStepIndex = 7;

// The lines of the occurrences of `key` after the first occurrence of `section`, one after the
// other; 0 once there are no more. Walks the text once however many keys are asked for.
class KeyLines {
public:
    KeyLines(const std::string& text, std::string_view section, std::string_view key)
        : text_(text), key_(key), at_(text.find(section)) {}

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

class Refusal {
public:
    Refusal(const std::string& fileName, const std::string& text) : fileName_(fileName), text_(text) {}
    [[noreturn]] void at(int line, const std::string& reason) const {
        throw FileError(fileName_ + ":" + std::to_string(line) + ": " + reason +
                        "; the file is refused and nothing is written");
    }
    // At the line where `key` first stands, or line 1.
    [[noreturn]] void atKey(std::string_view key, const std::string& reason) const {
        const std::size_t at = text_.find(key);
        this->at(at == std::string::npos ? 1 : lineOfByte(text_, at), reason);
    }

private:
    const std::string& fileName_;
    const std::string& text_;
};

std::string parameterLine(const BackupEntry& entry, int channels) {
    ordered_json item;
    item["name"] = entry.ref.entry->name;
    if (entry.ref.channel != 0)
        item["channel"] = entry.ref.channel;
    const auto address = device::addressOf(*entry.ref.entry, entry.ref.channel, channels);
    item["value"] = device::displayValue(*entry.ref.entry, address ? address->blockEntry : 1, entry.word);
    return item.dump();
}

std::string patternLine(const program_editor::ProgramData& program, std::size_t p) {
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

int integerIn(const ordered_json& value, int low, int high,
              const std::function<void(const std::string&)>& refuse, const std::string& what) {
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
        refuse(what + " must be a whole number " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(value.get<long long>());
}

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
    if (const auto* reason = std::get_if<std::string>(&parsed))
        refuse(name + ": " + *reason);
    return {{entry, channel}, std::get<std::uint16_t>(parsed), 0};
}

void parsePattern(const ordered_json& item, std::size_t p, program_editor::ProgramData& program,
                  const std::function<void(const std::string&)>& refuse) {
    if (!item.is_object())
        refuse("a program pattern must be an object");
    for (const char* key : {"pattern", "max-step", "loop-count", "link-pattern", "set-value", "exec-time"})
        if (!item.contains(key))
            refuse("program pattern lacks \"" + std::string(key) + "\"");
    if (item.size() != 6)
        refuse("program pattern has unknown keys");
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
        const std::size_t point = text.find('.');
        const int word = modbus::parseScaled(text, 1);
        if (word == modbus::kParseInvalid || (point != std::string::npos && text.size() - point - 1 > 1))
            refuse("set-value of step " + std::to_string(s) + " is not a number with one decimal: \"" + text +
                   "\"");
        program.setValue[p][s] = word >= 0x8000 ? word - 0x10000 : word;
        program.execTime[p][s] = integerIn(execTimes[s], 0, program_editor::kHighestWord, refuse,
                                           "exec-time of step " + std::to_string(s));
    }
}

} // namespace

std::string formatBackup(const Backup& backup) {
    ordered_json header;
    header["format"] = kFormat;
    header["version"] = kVersion;
    header["kind"] = backup.kind;
    header["firmware"] = backup.firmware;
    header["date"] = backup.date;
    header["channels"] = backup.channels;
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

Backup parseBackup(const std::string& text, const std::string& fileName) {
    const Refusal refusal(fileName, text);
    ordered_json root;
    try {
        root = ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        refusal.at(lineOfByte(text, error.byte == 0 ? 0 : error.byte - 1), "not valid JSON");
    } catch (const nlohmann::json::out_of_range& error) {
        // A number too large for a double (1E400); the reader names it but gives no position.
        const std::string what = error.what();
        const std::size_t open = what.find('\'');
        const std::size_t close = what.rfind('\'');
        const std::string number = open < close ? what.substr(open + 1, close - open - 1) : std::string();
        refusal.atKey(number.empty() ? std::string_view("\x01") : std::string_view(number),
                      "not valid JSON (a number too large)");
    }
    if (!root.is_object() || !root.contains("format") || root["format"] != kFormat)
        refusal.at(1, "not a qlx8ctl backup (no \"format\": \"qlx8ctl-backup\")");
    if (!root.contains("version") || root["version"] != kVersion)
        refusal.atKey("\"version\"", "backup version " +
                                         (root.contains("version") ? root["version"].dump() : "?") +
                                         " is not one this qlx8ctl reads (1)");
    Backup backup;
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
    if (!root.contains("channels") || !root["channels"].is_number_integer() ||
        (root["channels"] != 8 && root["channels"] != 6 && root["channels"] != 4 && root["channels"] != 3))
        refusal.atKey("\"channels\"", "channels must be 8, 6, 4 or 3");
    backup.channels = root["channels"].get<int>();
    for (const auto& [key, value] : root.items())
        if (key != "format" && key != "version" && key != "kind" && key != "firmware" && key != "date" &&
            key != "channels" && key != "parameters" && key != "program")
            refusal.atKey("\"" + key + "\"", "unknown key \"" + key + "\"");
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
    if (root.contains("program")) {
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
    return backup;
}

namespace {

// Backups and journals are some tens of kilobytes; a file far larger is not one, and reading a device
// or a pipe might never end.
constexpr std::size_t kMaxTextFileSize = 4 * 1024 * 1024;

FileError fileError(const std::string& what, const fs::path& file, const std::string& reason) {
    return FileError(what + " " + file.string() + ": " + reason);
}

} // namespace

std::string readTextFile(const fs::path& file) {
    // Look before opening: opening a pipe or a device can block or have effects of its own.
    struct stat seen {};
    if (::stat(file.c_str(), &seen) != 0)
        throw fileError("cannot read", file, std::strerror(errno));
    if (S_ISDIR(seen.st_mode))
        throw fileError("cannot read", file, "is a folder");
    if (!S_ISREG(seen.st_mode))
        throw fileError("cannot read", file, "is not a regular file");
    if (static_cast<std::uintmax_t>(seen.st_size) > kMaxTextFileSize)
        throw fileError("cannot read", file,
                        "larger than " + std::to_string(kMaxTextFileSize / 1024 / 1024) + " MiB");
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw fileError("cannot read", file, std::strerror(errno));
    // Read to the end, but never past the limit: the file may have grown since it was looked at.
    std::string text;
    std::array<char, 65536> buffer;
    int readErrno = 0;
    while (text.size() <= kMaxTextFileSize) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readErrno = errno;
        if (n <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (readErrno != 0)
        throw fileError("cannot read", file, std::strerror(readErrno));
    if (text.size() > kMaxTextFileSize)
        throw fileError("cannot read", file,
                        "larger than " + std::to_string(kMaxTextFileSize / 1024 / 1024) + " MiB");
    return text;
}

void writeTextFileAtomically(const fs::path& file, const std::string& text) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw fileError("cannot write", file,
                        "cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    std::size_t written = 0;
    int writeErrno = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeErrno = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (writeErrno == 0 && ::fsync(fd) != 0)
        writeErrno = errno;
    if (::close(fd) != 0 && writeErrno == 0)
        writeErrno = errno;
    std::error_code ec;
    if (writeErrno == 0) {
        fs::rename(pattern, file, ec);
        if (!ec)
            return;
    }
    const std::string reason = writeErrno != 0 ? std::strerror(writeErrno) : ec.message();
    fs::remove(pattern, ec);
    throw fileError("cannot write", file, reason);
}

bool writeNewTextFile(const fs::path& file, const std::string& text) {
    // The name is claimed by creating it; the text then replaces the empty file as any write does.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
        return false;
    if (fd < 0)
        throw fileError("cannot write", file, std::strerror(errno));
    ::close(fd);
    try {
        writeTextFileAtomically(file, text);
    } catch (const FileError&) {
        std::error_code ec;
        fs::remove(file, ec);
        throw;
    }
    return true;
}

std::string firmwareText(std::uint16_t word) {
    return std::to_string(word >> 8) + "." + modbus::byteToHex(word & 0xFF);
}

std::string isoTimeNow() {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace qlx8::backup
