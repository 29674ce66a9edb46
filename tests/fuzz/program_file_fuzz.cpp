// The ramp/soak program text file reader on any text: a whole program or an error; a program it accepts
// is written out and read back to the same numbers.
#include "program_editor/program_file.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qlx8::program_editor;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const FileParse parsed = parseProgramFile(text);
    if (!parsed.error.empty())
        return 0;
    if (parsed.numbers.size() != static_cast<std::size_t>(kFileNumbers))
        std::abort();
    std::string written;
    for (int line = 0; line < 20; ++line)
        written += fileLine(parsed.numbers, line) + "\r\n";
    if (parseProgramFile(written).numbers != parsed.numbers)
        std::abort();
    return 0;
}
