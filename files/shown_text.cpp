/*
 * Makes arbitrary bytes printable on a terminal. shownText copies printable ASCII and well-formed
 * UTF-8 from U+00A0 upward unchanged, and turns every other byte into a \xNN escape through
 * appendEscaped. sequenceAt decides, for a byte of 0x80 or more, whether a complete, valid
 * multi-byte sequence starts there and which code point it holds.
 */
#include "files/shown_text.h"

#include <cstdint>

namespace qlx8::files {

namespace {

// The hex digits are lowercase, high nibble first: the byte 0x1B becomes the four characters \x1b.
void appendEscaped(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence of two or more bytes at `at`, and its code point;
// 0 when there is none.
std::size_t sequenceAt(std::string_view text, std::size_t at, std::uint32_t& point) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    // C0 and C1 are left out as lead bytes because they could only start an overlong two-byte
    // form. F5 and up are left out because they start values above U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
        length = 2;
        lowest = 0x80;
        point = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        length = 3;
        lowest = 0x800;
        point = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        point = byte & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and UTF-16 surrogates are refused. For C3 A9 the point
    // is 0x03 << 6 | 0x29 = 0xE9, and the length is 2.
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string shownText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        std::uint32_t point = 0;
        // Bytes below 0x80 that reach here are controls or DEL, tab and newline included. They
        // skip the decoder and get length 0.
        const std::size_t length = byte < 0x80 ? 0 : sequenceAt(text, at, point);
        // A valid sequence below U+00A0 is a C1 control, such as C2 85, and both of its bytes are
        // escaped. After an invalid lead byte, only that byte is escaped and the scan resumes at
        // the next one.
        if (length == 0 || point < 0xA0) {
            // A C0 or C1 control, DEL, or a byte that starts no character: each byte escaped.
            const std::size_t end = length == 0 ? at + 1 : at + length;
            for (; at < end; ++at)
                appendEscaped(out, static_cast<unsigned char>(text[at]));
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

} // namespace qlx8::files
