#pragma once

#include <cstdint>
#include <string>

namespace qlx8::traffic {

// A register word as a technician reads it: its name ("sv1", "alarm-hi5", "status3") when the
// register is known, and its value in display units (decimals, item names, error texts).
struct NamedWord {
    std::string name;  // the register in hex when it has no name
    std::string value; // the word as a number when the register is unknown
};

NamedWord nameWord(std::uint16_t address, std::uint16_t word);

// The register's name, or its address in hex ("0x4811").
std::string registerName(std::uint16_t address);

} // namespace qlx8::traffic
