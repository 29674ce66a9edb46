#pragma once

namespace qlx8::app {

// The windows are laid out for 1024 x 768. Wide screens (ratio 1.4 and more)
// scale by height, others by width, so the whole window fits.
inline constexpr int kDesignWidth = 1024;
inline constexpr int kDesignHeight = 768;

inline double screenScale(int screenWidth, int screenHeight) {
    if (screenWidth * 10 < screenHeight * 14)
        return static_cast<double>(screenWidth) / kDesignWidth;
    return static_cast<double>(screenHeight) / kDesignHeight;
}

} // namespace qlx8::app
