/*
 * Checks that the indicator table built from the main window's controls holds the expected control
 * names, and that building it fails when one named control is absent from the form.
 */
#include "app/indicator_table.h"
#include "device/main_form.h"

#include <gtest/gtest.h>

using namespace qlx8;

TEST(IndicatorTable, FindsEveryIndicatorOfTheMainWindow) {
    device::MemorySurface surface(device::mainForm());
    const app::IndicatorTable table = app::buildIndicatorTable(surface);
    EXPECT_EQ(table[0][0][0], "STOP1");
    EXPECT_EQ(table[1][7][3], "PRG8");
    EXPECT_EQ(table[3][7][0], "HEAT28");
    EXPECT_EQ(table[3][1][2], "ALM2");
    // The slot past the last action of an output with three actions stays an empty string rather
    // than naming a control.
    EXPECT_TRUE(table[2][4][3].empty()) << "output 1 has three actions";
}

TEST(IndicatorTable, AMissingControlIsAnError) {
    device::FormDescription form = device::mainForm();
    // With COOL25 gone from the description, building the table throws instead of leaving that
    // entry empty.
    std::erase_if(form.controls, [](const device::ControlSpec& c) { return c.name == "COOL25"; });
    device::MemorySurface surface(form);
    EXPECT_THROW(app::buildIndicatorTable(surface), device::UnknownControl);
}
