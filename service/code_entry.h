#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qlx8::service {

// Why a number typed into a lock, change or code box is not sent.
enum class EntryProblem {
    None,
    NotANumber, // ignored without a message
    Negative,
    TooLarge,
};

struct CodeEntry {
    int value = 0;
    EntryProblem problem = EntryProblem::None;
};

// A whole decimal number typed into a box, at most `largest`. A minus sign or more digits than
// fit are problems of their own, so the caller can say why nothing is sent.
CodeEntry parseCodeEntry(std::string_view text, int largest);

// The status-bar text of a refused entry in the box `box`; empty when no message is due.
std::string refusalText(EntryProblem problem, std::string_view box, std::string_view text);

// The status-bar text of an unlock or change entry whose code number (its digits before the last
// four) is not one of the eight codes.
std::string codeNumberRefusal(std::string_view box);

// The first four characters as hexadecimal digits (either case); any other character and any
// position beyond the text count as 0: "00FF" is 0x00FF, "ff" is 0xFF00.
std::uint16_t parseHexWord(std::string_view text);

// Four upper-case hexadecimal digits.
std::string hexWordText(std::uint16_t word);

} // namespace qlx8::service
