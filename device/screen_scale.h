#pragma once

#include <algorithm>

namespace qlx8::device {

// The main window is laid out for 1024 x 768: its form and, below it, the
// status bar. It is scaled for the room it has on its screen (the available
// area less its frame, device/window_room.h). Wide rooms (ratio 1.4 and more)
// scale by height, narrow ones by width; a room between 4:3 and 1.4 scales by
// height as well, since by width the window would be taller than the room. So
// the scale is always the smaller of the two and the whole window fits.
inline constexpr int kDesignWidth = 1024;
inline constexpr int kDesignHeight = 768;
inline constexpr int kStatusBarHeight = 22;
inline constexpr int kMainFormHeight = kDesignHeight - kStatusBarHeight;

inline double screenScale(int roomWidth, int roomHeight) {
    return std::min(static_cast<double>(roomWidth) / kDesignWidth,
                    static_cast<double>(roomHeight) / kDesignHeight);
}

} // namespace qlx8::device
