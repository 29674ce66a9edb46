#include "files/shown_text.h"

#include <gtest/gtest.h>

namespace qlx8::files {
namespace {

TEST(ShownText, ControlCharactersAndBrokenBytesAreEscapedPrintableTextStays) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"sv.1 \"25.0\" K Type", "sv.1 \"25.0\" K Type"},
        {"\x1b[2Jred", "\\x1b[2Jred"},                 // clear screen
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},    // window title
        {std::string("a\0b", 3), "a\\x00b"},           // NUL
        {"line\r\nnext\t", "line\\x0d\\x0anext\\x09"}, // line ends and tab
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"}, // C1 CSI in UTF-8
        {"\x9b"
         "31m",
         "\\x9b31m"}, // C1 CSI as one byte
        {"25 \xc2\xb0"
         "C \xe2\x80\x94 \xf0\x9f\x94\xa5",
         "25 \xc2\xb0"
         "C \xe2\x80\x94 \xf0\x9f\x94\xa5"},
        {"\xe2\x80", "\\xe2\\x80"}, // cut short
        {"\xc0\xaf", "\\xc0\\xaf"}, // overlong
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownText(c.text), c.shown) << c.shown;
}

} // namespace
} // namespace qlx8::files
