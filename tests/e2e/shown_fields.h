#pragma once

#include "device/register_map.h"
#include "tests/support/program_driver.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qlx8::test_support {

// An edit box of a per-channel parameter, with its register.
struct ShownField {
    std::string control;
    std::uint16_t reg;
    int decimals;
};

// The set values and the parameters of the first scan steps, every channel.
inline std::vector<ShownField> parameterFields() {
    std::vector<ShownField> fields;
    for (int n = 1; n <= 8; ++n)
        fields.push_back({"SV" + std::to_string(n), static_cast<std::uint16_t>(0x4708 + n - 1), 1});
    for (const device::ParameterBlock& block : device::kParameterBlocks) {
        if (block.fieldCode == 0 || block.readCount != device::ReadCount::Channels || block.scanStep > 34)
            continue;
        for (int n = 1; n <= 8; ++n)
            fields.push_back({std::string(block.control) + std::to_string(n),
                              static_cast<std::uint16_t>(block.readBase + n - 1), block.decimals});
    }
    return fields;
}

// Gives each field's register a value of its own (from `base`), so a value shown in the wrong field
// shows.
inline void setDistinctValues(const SimProcess& sim, const std::vector<ShownField>& fields, int base) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        ASSERT_EQ(sim.control("set " + std::to_string(fields[i].reg) + " " +
                              std::to_string(base + static_cast<int>(i) % 97)),
                  "ok");
}

// The register words of the fields, as the simulator holds them now.
inline std::vector<int> registerWords(const SimProcess& sim, const std::vector<ShownField>& fields) {
    std::vector<int> words;
    for (const ShownField& field : fields) {
        const std::string reply = sim.control("get " + std::to_string(field.reg));
        if (reply.substr(0, 3) != "ok ")
            throw std::runtime_error("get " + std::to_string(field.reg) + ": " + reply);
        words.push_back(std::stoi(reply.substr(3)));
    }
    return words;
}

// The register word a field's text stands for; -1 for an empty field.
inline long shownWord(ProgramDriver& program, const ShownField& field) {
    const std::string shown = program.surface.text(field.control);
    return shown.empty() ? -1 : std::lround(std::stod(shown) * std::pow(10, field.decimals));
}

// The first field that shows something other than its register's word ("SV3 shows 12.5"); empty
// when every field shows its own word or nothing yet.
inline std::string misplacedValue(ProgramDriver& program, const std::vector<ShownField>& fields,
                                  const std::vector<int>& words) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const long shown = shownWord(program, fields[i]);
        if (shown != -1 && shown != words[i])
            return fields[i].control + " shows \"" + program.surface.text(fields[i].control) + "\"";
    }
    return {};
}

// Every field shows its own register of the simulator.
inline void expectFieldsShowTheirRegisters(ProgramDriver& program, const SimProcess& sim,
                                           const std::vector<ShownField>& fields) {
    const std::vector<int> words = registerWords(sim, fields);
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(shownWord(program, fields[i]), words[i])
            << fields[i].control << " shows \"" << program.surface.text(fields[i].control) << "\"";
}

} // namespace qlx8::test_support
