#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qlx8::program_editor {

// A set value with one decimal, tenths in, text out: 235 shows "23.5", -5 shows "-0.5".
std::string setValueText(int tenths);

// An execute time in minutes as "HH:MM". With `clipHours` the hours shown stop at 15 (a file may
// hold more than the controller's 15 h 59 min; only the text is clipped).
std::string execTimeText(int minutes, bool clipHours = false);

// A link entry: "Pattern n" for 0..7, "Prog End" for 8, "Run Stop" for 9, else the number.
std::string linkText(int link);

// What a typed set value becomes: the text the cell shows and the value stored in tenths.
struct SetValueEntry {
    std::string shown;
    int tenths = 0;
};

// A typed set value, or why it is refused.
struct SetValueParse {
    std::optional<SetValueEntry> entry;
    std::string error;
};

// Digits with an optional leading "-" and one decimal: the digit after the first "." is the
// decimal and the text is cut after it; without a decimal digit ".0" is shown and a 0 appended.
// Anything else, or a value a 16-bit register cannot hold, is refused.
SetValueParse parseSetValue(std::string_view typed);

// A typed loop count: the old value when the text is not a decimal integer, else the number
// kept within 0..99.
int parseLoopCount(std::string_view typed, int old);

} // namespace qlx8::program_editor
