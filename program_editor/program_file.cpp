#include "program_editor/program_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx8::program_editor {

namespace {

constexpr int kPatternSettingsStart = 1;
constexpr int kSetValuesStart = 25;
constexpr int kExecTimesStart = 89;
constexpr const char* kLengthError = "Data length error !";
constexpr mode_t kNewFileMode = 0644;
constexpr const char* kTooLarge = "File too large (over 64 KiB): not a program file";

// The numbers line `line` holds: its first position and how many.
struct LineSpan {
    int first;
    int count;
};

LineSpan lineSpan(int line) {
    if (line == 0)
        return {0, 1};
    return {1 + (line - 1) * 8, 8};
}

bool isSeparator(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

std::string systemReason(int error) {
    return std::strerror(error);
}

} // namespace

std::vector<int> fileNumbers(const ProgramData& program, int startPattern) {
    std::vector<int> numbers{startPattern};
    for (const auto& row : {program.maxStep, program.loopCount, program.linkPattern})
        numbers.insert(numbers.end(), row.begin(), row.end());
    for (const auto& pattern : program.setValue)
        numbers.insert(numbers.end(), pattern.begin(), pattern.end());
    for (const auto& pattern : program.execTime)
        numbers.insert(numbers.end(), pattern.begin(), pattern.end());
    return numbers;
}

std::string fileLine(const std::vector<int>& numbers, int line) {
    const LineSpan span = lineSpan(line);
    std::string text;
    for (int i = 0; i < span.count; ++i) {
        text += std::to_string(numbers.at(static_cast<std::size_t>(span.first + i)));
        if (line > 0)
            text += "  ";
    }
    return text;
}

void storeFileNumber(ProgramData& program, int& startPattern, int position, int value) {
    if (position == 0) {
        startPattern = value;
    } else if (position < kSetValuesStart) {
        setTableEntry(program, ProgramTable::PatternSettings,
                      static_cast<std::size_t>(position - kPatternSettingsStart), value);
    } else if (position < kExecTimesStart) {
        setTableEntry(program, ProgramTable::SetValues, static_cast<std::size_t>(position - kSetValuesStart),
                      value);
    } else {
        setTableEntry(program, ProgramTable::ExecTimes, static_cast<std::size_t>(position - kExecTimesStart),
                      value);
    }
}

FileParse parseProgramFile(std::string_view text) {
    FileParse parse;
    int line = 1;
    std::size_t at = 0;
    while (at < text.size()) {
        if (isSeparator(text[at])) {
            line += text[at] == '\n' ? 1 : 0;
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        if (end == text.size())
            break; // a number with no separator after it does not count
        const std::string_view token = text.substr(at, end - at);
        int value = 0;
        const auto [stop, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc{} || stop != token.data() + token.size()) {
            parse.error = "\"" + std::string(token) + "\" on line " + std::to_string(line) +
                          " is not a decimal integer";
            return parse;
        }
        parse.numbers.push_back(value);
        at = end;
    }
    if (parse.numbers.size() != static_cast<std::size_t>(kFileNumbers))
        parse.error = kLengthError;
    return parse;
}

FileRead readProgramFile(const std::filesystem::path& path) {
    FileRead read;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        read.error = errno == ENOENT ? "File not exist, Can not open file !" : systemReason(errno);
        return read;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) > kMostFileBytes) {
        ::close(fd);
        read.error = kTooLarge;
        return read;
    }
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read.error = systemReason(errno);
            break;
        }
        if (n == 0)
            break;
        if (read.text.size() + static_cast<std::size_t>(n) > kMostFileBytes) {
            read.error = kTooLarge;
            break;
        }
        read.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!read.error.empty())
        read.text.clear();
    return read;
}

std::optional<std::string> writeProgramFile(const std::filesystem::path& path, const std::string& text) {
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    // The file keeps the permissions of the one it replaces; a new one gets the usual ones.
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : kNewFileMode;
    int failure = ::fchmod(fd, mode) == 0 ? 0 : errno;
    std::size_t written = 0;
    while (written < text.size() && failure == 0) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR)
            failure = errno;
        else if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return systemReason(failure);
    }
    return std::nullopt;
}

} // namespace qlx8::program_editor
