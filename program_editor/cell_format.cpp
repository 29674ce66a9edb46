/*
 * Turns program entries into cell text and typed cell text back into entries. Set values in
 * tenths, execute times in minutes and link codes are formatted; typed set values and loop counts
 * are parsed and kept to what one register holds.
 */
#include "program_editor/cell_format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace qlx8::program_editor {

namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kMostHoursShown = 15;
constexpr int kProgramEnd = 8;
constexpr int kRunStop = 9;
constexpr int kMostLoops = 99;
// A set value travels as one signed 16-bit register.
constexpr long long kLowestTenths = INT16_MIN;
constexpr long long kHighestTenths = INT16_MAX;
// More digits than this cannot fit a register; stop reading before they overflow.
constexpr std::size_t kMostDigits = 7;
constexpr const char* kRangeError = "Set value out of range (-3276.8 to 3276.7)";

// Pads only below ten: 5 gives "05", while 120 stays "120".
std::string twoDigits(long long value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string setValueText(int tenths) {
    // Widened before llabs so even the lowest int has a magnitude; -1234 gives "-123.4".
    const long long value = tenths;
    const std::string sign = value < 0 ? "-" : "";
    const long long magnitude = std::llabs(value);
    return sign + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

std::string execTimeText(int minutes, bool clipHours) {
    const long long value = minutes;
    const long long magnitude = std::llabs(value);
    // 1000 minutes are 16 h 40 min, so "16:40", or "15:40" with clipHours, the minutes kept.
    long long hours = magnitude / kMinutesPerHour;
    if (clipHours)
        hours = std::min<long long>(hours, kMostHoursShown);
    return (value < 0 ? "-" : "") + twoDigits(hours) + ":" + twoDigits(magnitude % kMinutesPerHour);
}

std::string linkText(int link) {
    if (link >= 0 && link < kProgramEnd)
        return "Pattern " + std::to_string(link);
    if (link == kProgramEnd)
        return "Prog End";
    if (link == kRunStop)
        return "Run Stop";
    return std::to_string(link);
}

SetValueParse parseSetValue(std::string_view typed) {
    std::string shown;
    std::string digits;
    bool point = false;       // the first "." was seen
    bool pastDecimal = false; // the character after it was taken
    bool hasDecimal = false;
    // Example: "12.34" shows "12.3" and stores 123; "1..5" shows "1.0" and stores 10.
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const char c = typed[i];
        const bool sign = c == '-' && i == 0;
        // A "-" past the first character, or any other character, refuses the text, even after the
        // decimal digit.
        if (!isDigit(c) && c != '.' && !sign)
            return {std::nullopt, "Set value: \"" + std::string(1, c) + "\" is not allowed"};
        if (pastDecimal)
            continue; // checked, but beyond the one decimal digit
        if (point) {
            // Only a digit right after the point is a decimal; another point means none was typed.
            hasDecimal = isDigit(c);
            if (hasDecimal) {
                shown += c;
                digits += c;
            }
            pastDecimal = true;
            continue;
        }
        shown += c;
        if (c == '.')
            point = true;
        else
            digits += c;
    }
    const std::size_t signLength = digits.starts_with('-') ? 1 : 0;
    // Empty text, "-", "." and "-." leave no digit here.
    if (digits.size() == signLength)
        return {std::nullopt, "Set value: no digits"};
    if (!hasDecimal) {
        // "7" and "7." both become "7.0", and the digits gain a 0, giving 70 tenths.
        shown += point ? "0" : ".0";
        digits += '0';
    }
    const std::string_view magnitude = std::string_view(digits).substr(signLength);
    // Leading zeros do not count toward the digit limit, so "0000001.5" passes; all zeros leave
    // the value at 0.
    const std::size_t significant = magnitude.find_first_not_of('0');
    long long value = 0;
    if (significant != std::string_view::npos) {
        if (magnitude.size() - significant > kMostDigits)
            return {std::nullopt, kRangeError};
        std::from_chars(magnitude.data() + significant, magnitude.data() + magnitude.size(), value);
    }
    // "-3276.8" reads 32768 and is negated to -32768, the lowest accepted.
    if (signLength == 1)
        value = -value;
    if (value < kLowestTenths || value > kHighestTenths)
        return {std::nullopt, kRangeError};
    return {SetValueEntry{shown, static_cast<int>(value)}, {}};
}

int parseLoopCount(std::string_view typed, int old) {
    long long value = 0;
    const char* first = typed.data();
    const char* last = typed.data() + typed.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // Empty text, a leading "+" or space, or trailing characters as in "5x" keep the old value,
    // since from_chars then stops short of the end.
    if (typed.empty() || end != last)
        return old;
    // Digits too many for long long still reach the end, so they are clamped by their sign.
    if (error == std::errc::result_out_of_range)
        return typed.starts_with('-') ? 0 : kMostLoops;
    return static_cast<int>(std::clamp<long long>(value, 0, kMostLoops));
}

} // namespace qlx8::program_editor
