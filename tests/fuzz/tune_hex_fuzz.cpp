// The tune screen's hexadecimal word (OUTINVERT) and its decimal code boxes on any typed text: a word
// that shows as four digits and reads back the same; a code within its limit or a stated problem.
#include "service/code_entry.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qlx8::service;
    qlx8::fuzz::FuzzInput input(data, size);
    const int largest = input.byte() * 257;
    const std::string_view text = input.rest();
    const std::uint16_t word = parseHexWord(text);
    const std::string shown = hexWordText(word);
    if (shown.size() != 4 || parseHexWord(shown) != word)
        std::abort();
    const CodeEntry code = parseCodeEntry(text, largest);
    if (code.problem == EntryProblem::None && (code.value < 0 || code.value > largest))
        std::abort();
    return 0;
}
