#pragma once

#include "device/form_description.h"

#include <cstdint>

namespace qlx8::device {

constexpr Rgb rgb(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

inline constexpr Rgb kWhite = rgb(0xFFFFFF);
inline constexpr Rgb kBlack = rgb(0x000000);
inline constexpr Rgb kSilver = rgb(0xC0C0C0);
inline constexpr Rgb kGrey = rgb(0x808080);
inline constexpr Rgb kGreen = rgb(0x008000);
inline constexpr Rgb kBlue = rgb(0x0000FF);
// A button of a group that is not selected.
inline constexpr Rgb kUnselectedButton = rgb(0xA0A0A4);
// An edit box whose typed value was refused.
inline constexpr Rgb kRefusedEntry = rgb(0xFFC8C8);

// The live values: present value and set value on black, and the lamps lit.
inline constexpr Rgb kPresentValueText = rgb(0x00FF00);
inline constexpr Rgb kSetValueText = rgb(0xFFFF00);
inline constexpr Rgb kAutoTuneLamp = rgb(0xFFFF00);
inline constexpr Rgb kOutputLamp = rgb(0x00C000);
inline constexpr Rgb kAlarmLamp = rgb(0xFF0000);

// A value that is not current is drawn in its colours half-way to a light grey, so it stays
// readable and keeps its hue (a selected button from the others, say), but plainly does not look
// live.
constexpr Rgb fadedColour(Rgb c) {
    constexpr int kGreyLevel = 208;
    const auto fade = [](std::uint8_t level) { return static_cast<std::uint8_t>((level + kGreyLevel) / 2); };
    return {fade(c.r), fade(c.g), fade(c.b)};
}

} // namespace qlx8::device
