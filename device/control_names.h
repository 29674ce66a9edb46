#pragma once

#include <string>
#include <string_view>

namespace qlx8::device {

// Per-channel controls are named by a prefix and the channel number ("PB3"), some with a
// suffix after it ("CH3Out1", "Ch3EnPL", "ALM3CTHi").
inline std::string numbered(std::string_view prefix, int n, std::string_view suffix = {}) {
    std::string name(prefix);
    name += std::to_string(n);
    name += suffix;
    return name;
}

} // namespace qlx8::device
