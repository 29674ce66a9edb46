/*
 * Turns what the user types into the service boxes into a number or a reason for refusing it, and
 * converts 16-bit words to and from four hexadecimal digits. Callers pass the problem from
 * parseCodeEntry to refusalText to get the status-bar message. They check the code number
 * themselves and use codeNumberRefusal when it falls outside 1 to 8.
 */
#include "service/code_entry.h"

#include "modbus/parse_scaled.h"

#include <algorithm>

namespace qlx8::service {

namespace {

constexpr int kHexDigits = 4;

bool digitsOnly(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

} // namespace

CodeEntry parseCodeEntry(std::string_view text, int largest) {
    const std::size_t start = text.find_first_not_of(' ');
    // Leading spaces are skipped; an empty or all-space entry is not a number and gets no message.
    if (start == std::string_view::npos)
        return {0, EntryProblem::NotANumber};
    text.remove_prefix(start);
    const bool negative = text.front() == '-';
    const int value = modbus::parseScaled(text, 0, modbus::ParseMode::Raw);
    // When the parser refuses an entry that is all digits after an optional minus, the refusal is
    // put down to its sign or its length. For example, "-5" is negative, "99999999999" is too
    // large and "12a" is not a number.
    if (value == modbus::kParseInvalid) {
        const std::string_view digits = negative ? text.substr(1) : text;
        return {0, digitsOnly(digits) ? (negative ? EntryProblem::Negative : EntryProblem::TooLarge)
                                      : EntryProblem::NotANumber};
    }
    // The parser reads codes without their sign; a minus would send a meaningless word.
    if (negative && value != 0)
        return {0, EntryProblem::Negative};
    if (value > largest)
        return {0, EntryProblem::TooLarge};
    return {value, EntryProblem::None};
}

std::string refusalText(EntryProblem problem, std::string_view box, std::string_view text) {
    switch (problem) {
    case EntryProblem::Negative:
        return std::string(box) + ": negative number " + std::string(text) + " not sent";
    case EntryProblem::TooLarge:
        return std::string(box) + ": number " + std::string(text) + " too long, not sent";
    case EntryProblem::None:
    case EntryProblem::NotANumber:
        break;
    }
    return {};
}

std::string codeNumberRefusal(std::string_view box) {
    return std::string(box) +
           ": the first digit is the code number, 1 to 8, then come the four digits of the code "
           "(21234: code 2, 1234); not sent";
}

std::uint16_t parseHexWord(std::string_view text) {
    unsigned word = 0;
    for (std::size_t i = 0; i < kHexDigits; ++i) {
        // Each of the four positions is always read; a missing or non-hex character adds a 0
        // digit. For example, "1G" gives 1, 16, 256, 4096, which is 0x1000.
        const std::optional<int> digit = i < text.size() ? hexDigit(text[i]) : std::nullopt;
        word = word * 16 + static_cast<unsigned>(digit.value_or(0));
    }
    return static_cast<std::uint16_t>(word);
}

std::string hexWordText(std::uint16_t word) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(kHexDigits, '0');
    // Digits are filled from the right: 0x00FF gives F, then F, then 0 and 0, which reads "00FF".
    for (int i = kHexDigits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[word % 16];
        word = static_cast<std::uint16_t>(word / 16);
    }
    return text;
}

} // namespace qlx8::service
