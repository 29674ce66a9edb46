/*
 * Builds the table of indicator control names by appending each channel number to each group's
 * slot prefixes, and stops at the first name the surface lacks.
 */
#include "app/indicator_table.h"

namespace qlx8::app {

IndicatorTable buildIndicatorTable(const device::ControlSurface& surface) {
    IndicatorTable table;
    for (int group = 0; group < kIndicatorGroups; ++group) {
        for (int channel = 1; channel <= kChannels; ++channel) {
            for (int slot = 0; slot < kIndicatorSlots; ++slot) {
                const char* prefix = kIndicatorPrefixes[group][slot];
                // A null prefix leaves that slot empty; the last two groups have three indicators
                // each.
                if (prefix == nullptr)
                    continue;
                std::string name = prefix + std::to_string(channel);
                if (!surface.has(name))
                    throw device::UnknownControl(name);
                // Channels are numbered from 1 in names but indexed from 0 in the table.
                table[group][channel - 1][slot] = std::move(name);
            }
        }
    }
    return table;
}

} // namespace qlx8::app
