#pragma once

#include <string>

namespace qlx8::test_support {

// Every byte value once, 0 to 255: what a port must pass unchanged.
inline std::string allByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

} // namespace qlx8::test_support
