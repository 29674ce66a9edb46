#pragma once

#include <string>
#include <string_view>

namespace qlx8::files {

// Text read from a file, fit to be quoted in a message on a terminal: control characters (C0, DEL,
// C1) and bytes that are not UTF-8 become \xNN, so a file cannot move the cursor, clear the screen
// or retitle the window of whoever reads the message. Printable UTF-8 stays as it is.
std::string shownText(std::string_view text);

} // namespace qlx8::files
