#pragma once

#include "model/program_data.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx8::program_editor {

// The program text file: 20 lines ended by CR LF holding 153 decimal integers. Line 1 is the
// start pattern; line 2 the last steps, line 3 the loop counts, line 4 the links (one number
// per pattern); lines 5-12 the set values and 13-20 the execute times of patterns 0..7 (one
// number per step). Every number of lines 2-20 is followed by two spaces.
inline constexpr int kFileNumbers = 153;
inline constexpr std::size_t kMostFileBytes = std::size_t{64} * 1024;

// The numbers of the file in reading order.
std::vector<int> fileNumbers(const model::ProgramData& program, int startPattern);

// Line `line` (0..19) of the file, without its CR LF.
std::string fileLine(const std::vector<int>& numbers, int line);

// Stores number `position` (0..152) into the table; position 0 is the start pattern.
void storeFileNumber(model::ProgramData& program, int& startPattern, int position, int value);

// The numbers of a file's text, checked whole: space, CR and LF separate them, and a last
// number with no separator after it does not count.
struct FileParse {
    std::vector<int> numbers;
    std::string error; // empty when the file can be loaded
};
FileParse parseProgramFile(std::string_view text);

// Reading and writing the file itself. Writing goes to a temporary file in the same folder that
// is renamed into place only when complete, so a failed save leaves the old file as it was.
struct FileRead {
    std::string text;
    std::string error;
};
FileRead readProgramFile(const std::filesystem::path& path);
std::optional<std::string> writeProgramFile(const std::filesystem::path& path, const std::string& text);

} // namespace qlx8::program_editor
