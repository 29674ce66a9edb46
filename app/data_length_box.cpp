/*
 * Sets a data length box from the Modbus format and its current choice, and enables it only for a
 * format other than RTU.
 */
#include "app/data_length_box.h"

#include "line/settings_word.h"

namespace qlx8::app {

void followModbusFormat(device::ControlSurface& surface, std::string_view dataLengthBox, int modbusIndex) {
    surface.setItemIndex(dataLengthBox, line::dataLengthFor(modbusIndex, surface.itemIndex(dataLengthBox)));
    surface.setEnabled(dataLengthBox, modbusIndex != line::kRtu);
}

} // namespace qlx8::app
