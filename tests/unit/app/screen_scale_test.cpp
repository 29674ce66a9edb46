#include "device/screen_scale.h"

#include <gtest/gtest.h>

TEST(ScreenScale, NarrowScreensScaleByWidthWideOnesByHeight) {
    const struct {
        int width, height;
        double scale;
    } cases[] = {
        {1280, 1024, 1280.0 / 1024}, // ratio 1.25
        {1920, 1080, 1080.0 / 768},  // ratio 1.78
        {1024, 768, 1.0},
        {1400, 1000, 1000.0 / 768}, // ratio exactly 1.4 counts as wide
        {1366, 1000, 1000.0 / 768}, // ratio 1.37: by width the window would be 1020 high
        {800, 600, 800.0 / 1024},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(qlx8::device::screenScale(c.width, c.height), c.scale) << c.width << "x" << c.height;
}
