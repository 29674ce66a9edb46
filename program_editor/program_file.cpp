/*
 * Converts between the program table and the text file of 153 numbers. fileNumbers flattens the
 * start pattern and table into file order, and fileLine formats one of the 20 lines from that
 * list. parseProgramFile turns file text back into such a list, which storeFileNumber writes into
 * the table one position at a time: 1-24 are the pattern settings, 25-88 the set values and 89-152
 * the execute times. readProgramFile and writeProgramFile move the text to and from disk, turning
 * read faults into messages.
 */
#include "program_editor/program_file.h"

#include "files/atomic_write.h"
#include "files/error_text.h"
#include "files/file_kind.h"
#include "files/regular_file.h"
#include "files/shown_text.h"

#include <cerrno>
#include <charconv>

namespace qlx8::program_editor {

namespace {

// Where each table starts in the file's number list: 25 is 1 plus three rows of 8 settings, and 89
// is 25 plus 8 patterns of 8 set values.
constexpr int kPatternSettingsStart = 1;
constexpr int kSetValuesStart = 25;
constexpr int kExecTimesStart = 89;
constexpr const char* kLengthError = "Data length error !";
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

} // namespace

std::vector<int> fileNumbers(const model::ProgramData& program, int startPattern) {
    std::vector<int> numbers{startPattern};
    // This order must match the position ranges in storeFileNumber: the three settings rows, then
    // every pattern's set values, then every pattern's execute times.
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
        text +=
            std::to_string(numbers.at(static_cast<std::size_t>(span.first) + static_cast<std::size_t>(i)));
        if (line > 0)
            text += "  ";
    }
    return text;
}

void storeFileNumber(model::ProgramData& program, int& startPattern, int position, int value) {
    if (position == 0) {
        startPattern = value;
    } else if (position < kSetValuesStart) {
        model::setTableEntry(program, model::ProgramTable::PatternSettings,
                             static_cast<std::size_t>(position - kPatternSettingsStart), value);
    } else if (position < kExecTimesStart) {
        model::setTableEntry(program, model::ProgramTable::SetValues,
                             static_cast<std::size_t>(position - kSetValuesStart), value);
    } else {
        model::setTableEntry(program, model::ProgramTable::ExecTimes,
                             static_cast<std::size_t>(position - kExecTimesStart), value);
    }
}

FileParse parseProgramFile(std::string_view text) {
    FileParse parse;
    int line = 1;
    std::size_t at = 0;
    while (at < text.size()) {
        if (isSeparator(text[at])) {
            // Only LF counts a line for the error message, so CR LF and bare LF text number their
            // lines alike.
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
        // from_chars takes a leading minus but not a plus, and fails on values outside int, so
        // "+5", "1e3" and numbers too big to fit all give the error below.
        const auto [stop, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc{} || stop != token.data() + token.size()) {
            parse.error = "\"" + files::shownText(token) + "\" on line " + std::to_string(line) +
                          " is not a decimal integer";
            return parse;
        }
        parse.numbers.push_back(value);
        at = end;
    }
    // Any count other than 153, empty text included, is a length error; a bad token has already
    // returned with its own message.
    if (parse.numbers.size() != static_cast<std::size_t>(kFileNumbers))
        parse.error = kLengthError;
    return parse;
}

FileRead readProgramFile(const std::filesystem::path& path) {
    files::FileText file = files::readRegularFile(path, kMostFileBytes);
    FileRead read;
    switch (file.fault) {
    case files::ReadFault::None:
        read.text = std::move(file.text);
        break;
    case files::ReadFault::System:
        read.error =
            file.error == ENOENT ? "File not exist, Can not open file !" : files::errorText(file.error);
        break;
    case files::ReadFault::NotRegular:
        read.error = "Not a program file: " + files::specialFileKind(file.mode) + ", not a regular file";
        break;
    case files::ReadFault::TooLarge:
        read.error = kTooLarge;
        break;
    }
    return read;
}

std::optional<std::string> writeProgramFile(const std::filesystem::path& path, const std::string& text) {
    return files::writeFileAtomically(path, text);
}

} // namespace qlx8::program_editor
