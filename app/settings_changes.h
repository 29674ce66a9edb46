#pragma once

#include "line/settings_word.h"

#include <string>

namespace qlx8::app {

// The settings that differ from `from` to `to`, in words, e.g. "baud rate 9600 → 19200,
// address 7 → 12"; empty when none does.
std::string settingsChanges(const line::CommSettings& from, const line::CommSettings& to);

} // namespace qlx8::app
