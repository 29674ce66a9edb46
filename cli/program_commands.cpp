/*
 * Copies the controller's ramp/soak program to and from a 20-line text file. A read fetches the
 * whole program under a progress bar, then the channel's start pattern, and writes both as file
 * text. A write checks the whole file (reading, parsing, count and ranges) before opening the
 * link, so a bad file never reaches the controller. It then writes the chosen program words, reads
 * the whole program back and compares, and only with a channel writes and verifies the start
 * pattern. Any failure during writing or read-back keeps its status and adds how many words were
 * written.
 */
#include "cli/commands.h"
#include "cli/controller_link.h"
#include "cli/output_file.h"
#include "cli/program_transfer.h"
#include "cli/progress_bar.h"
#include "program_editor/program_file.h"

#include <cstdint>
#include <string>

namespace qlx8::cli {

using model::ProgramData;

namespace {

// Start patterns sit on consecutive registers: channel 1 at the base, channel 3 at base + 2.
constexpr std::uint16_t kStartPatternBase = 0x4620;

// What each run of positions in the file holds and the values the controller can keep for it:
// set values are signed 16-bit words, execute times unsigned ones.
struct FileField {
    // Index in the file's number list where this field begins; it runs until the next field's
    // first position.
    int firstPosition;
    // File line, counting from 1, where the field begins.
    int firstLine;
    const char* name;
    // True when the field holds one entry per step, eight steps per pattern on each line.
    bool perStep;
    int lowest;
    int highest;
};

constexpr FileField kFileFields[] = {
    {0, 1, "start pattern", false, 0, 7},
    {1, 2, "last step", false, 0, 7},
    {9, 3, "loop count", false, 0, 99},
    {17, 4, "link", false, 0, 9},
    {25, 5, "set value", true, model::kLowestSetValue, model::kHighestSetValue},
    {89, 13, "execute time", true, 0, model::kHighestWord},
};

// The first number of the file outside the values its field allows, as "line L: ...".
std::optional<std::string> outOfRange(const std::vector<int>& numbers) {
    for (int position = 0; position < program_editor::kFileNumbers; ++position) {
        // The field is the last one whose first position does not exceed this position.
        const FileField* field = &kFileFields[0];
        for (const FileField& candidate : kFileFields)
            if (position >= candidate.firstPosition)
                field = &candidate;
        const int value = numbers[static_cast<std::size_t>(position)];
        if (value >= field->lowest && value <= field->highest)
            continue;
        const int index = position - field->firstPosition;
        const int line = field->firstLine + (position == 0 ? 0 : index / 8);
        std::string where = field->name;
        if (position > 0)
            where += field->perStep
                         ? " of pattern " + std::to_string(index / 8) + " step " + std::to_string(index % 8)
                         : " of pattern " + std::to_string(index);
        return "line " + std::to_string(line) + ": " + where + " " + std::to_string(value) + " is outside " +
               std::to_string(field->lowest) + ".." + std::to_string(field->highest);
    }
    return std::nullopt;
}

struct ProgramFile {
    ProgramData program;
    int startPattern = 0;
};

// The program file checked whole: every failure names the file and why it cannot be used.
ProgramFile loadProgramFile(const std::string& file) {
    const program_editor::FileRead read = program_editor::readProgramFile(file);
    if (!read.error.empty())
        throw CommandError(ExitStatus::File, "cannot read " + file + ": " + read.error);
    const program_editor::FileParse parse = program_editor::parseProgramFile(read.text);
    if (!parse.error.empty()) {
        // A wrong count whose error names no line is reworded to give both counts.
        const bool lengthOnly =
            parse.numbers.size() != static_cast<std::size_t>(program_editor::kFileNumbers) &&
            parse.error.find(" on line ") == std::string::npos;
        throw CommandError(ExitStatus::File,
                           file + ": " +
                               (lengthOnly ? "holds " + std::to_string(parse.numbers.size()) +
                                                 " numbers where a program file holds " +
                                                 std::to_string(program_editor::kFileNumbers) +
                                                 " on 20 lines, each ended by a line break"
                                           : parse.error) +
                               "; nothing was written");
    }
    // Ranges are checked before anything is stored, so a bad value leaves the controller
    // untouched.
    if (const auto problem = outOfRange(parse.numbers))
        throw CommandError(ExitStatus::File, file + ": " + *problem + "; nothing was written");
    ProgramFile loaded;
    // storeFileNumber places each position either into the program or into startPattern.
    for (int position = 0; position < program_editor::kFileNumbers; ++position)
        program_editor::storeFileNumber(loaded.program, loaded.startPattern, position,
                                        parse.numbers[static_cast<std::size_t>(position)]);
    return loaded;
}

std::string programText(const ProgramData& program, int startPattern) {
    const std::vector<int> numbers = program_editor::fileNumbers(program, startPattern);
    std::string text;
    // Twenty lines, each ended by CR LF.
    for (int line = 0; line < 20; ++line)
        text += program_editor::fileLine(numbers, line) + "\r\n";
    return text;
}

void requireChannel(ControllerLink& link, int channel) {
    // The valid range is known only once the link has read the channel count.
    if (channel < 1 || channel > link.channelCount())
        throw CommandError(ExitStatus::Usage, "--channel " + std::to_string(channel) +
                                                  ": this controller has channels 1 to " +
                                                  std::to_string(link.channelCount()));
}

std::uint16_t startPatternRegister(int channel) {
    return static_cast<std::uint16_t>(kStartPatternBase + channel - 1);
}

} // namespace

void runProgramRead(const Connection& connection, const std::string& file, int channel, std::ostream& out) {
    onlyStation(connection, "program read");
    const OutputFile output(file);
    ControllerLink link(connection);
    requireChannel(link, channel);
    ProgramData program;
    {
        ProgressBar bar("reading the program");
        program = readProgram(link, [&](int done, int total) { bar.show(done, total); });
    }
    const int startPattern = link.readOne(startPatternRegister(channel));
    output.write(programText(program, startPattern), out);
    // Output sent to standard output gets no confirmation line, so it holds only the file text.
    if (output.toStandardOutput())
        return;
    out << "Saved the ramp/soak program and the start pattern of channel " << channel << " (" << startPattern
        << ") to " << file << "\n";
}

void runProgramWrite(const Connection& connection, const std::string& file, std::optional<int> channel,
                     std::ostream& out) {
    onlyStation(connection, "program write");
    // The file is loaded before the link opens, so a bad file fails without contacting the
    // controller.
    const ProgramFile loaded = loadProgramFile(file);
    ControllerLink link(connection);
    if (channel)
        requireChannel(link, *channel);
    const std::vector<int> positions = programPositionsToWrite(loaded.program, nullptr);
    // Updated by the progress callback, so the error text can tell how far the write got.
    int written = 0;
    try {
        {
            ProgressBar bar("writing the program");
            writeProgramWords(link, loaded.program, positions, [&](int done, int total) {
                written = done;
                bar.show(done, total);
            });
        }
        std::vector<std::string> differences;
        {
            ProgressBar bar("reading it back");
            // The whole program is read back and compared with the file, not only the words
            // written.
            differences = programDifferences(
                loaded.program, readProgram(link, [&](int done, int total) { bar.show(done, total); }));
        }
        if (!differences.empty()) {
            std::string message = "the program read back differs from " + file + ":";
            for (const std::string& line : differences)
                message += "\n  " + line;
            throw CommandError(ExitStatus::Refused, message);
        }
    } catch (const CommandError& error) {
        // Rethrown with the same status plus a count, e.g. "written: 12 of 40 program words".
        throw CommandError(error.status(), std::string(error.what()) +
                                               "\n  written: " + std::to_string(written) + " of " +
                                               std::to_string(positions.size()) + " program words");
    }
    out << "program: " << positions.size() << " words written and read back the same as " << file << "\n";
    // Without --channel the start pattern in the file is not written.
    if (!channel)
        return;
    link.write(startPatternRegister(*channel), static_cast<std::uint16_t>(loaded.startPattern));
    // The start pattern is read back and must equal the file's value.
    if (link.readOne(startPatternRegister(*channel)) != loaded.startPattern)
        throw CommandError(ExitStatus::Refused, "the controller did not keep start pattern " +
                                                    std::to_string(loaded.startPattern) + " of channel " +
                                                    std::to_string(*channel));
    out << "start pattern of channel " << *channel << ": " << loaded.startPattern << "\n";
}

} // namespace qlx8::cli
