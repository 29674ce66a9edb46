#pragma once

#include "device/control_surface.h"
#include "device/main_form.h"
#include "modbus/link_operations.h"
#include "service/secret_form.h"
#include "service/service_screens.h"
#include "service/tune_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qlx8::service {

using Write = std::pair<int, int>;
using Writes = std::vector<Write>;

// The service screens on in-memory copies of the main, tune and secret windows. Records what the
// screens ask of the windows around them.
class ServiceFixture : public ::testing::Test {
protected:
    ServiceFixture()
        : mainWindow(device::mainForm()), tuneWindow(tuneForm()), secretWindow(secretForm()),
          screens(mainWindow, tuneWindow, secretWindow, link,
                  ServiceHooks{[this](bool shown) { tuneShown = shown; },
                               [this](bool shown) { secretShown = shown; },
                               [this](const std::string& reason) { refusals.push_back(reason); },
                               [this](const std::string& text) { told.push_back(text); }}) {}

    // The writes waiting to go out, in order: a pair, then the queue.
    Writes pendingWrites() const {
        Writes writes;
        if (link.pairWriteActive && link.pairFirstPending)
            writes.emplace_back(link.pairFirstAddress, link.pairFirstValue);
        if (link.pairWriteActive)
            writes.emplace_back(link.pairSecondAddress, link.pairSecondValue);
        modbus::WriteQueue queue = link.writes;
        while (const std::optional<modbus::PendingWrite> front = queue.front()) {
            writes.emplace_back(front->address, front->value);
            queue.popFront();
        }
        return writes;
    }

    // One answer of a scan step holding `values`.
    void answer(int step, std::initializer_list<std::uint16_t> values) {
        modbus::RegisterWords words{};
        std::copy(values.begin(), values.end(), words.begin());
        screens.decode(step, words, static_cast<int>(values.size()));
    }

    modbus::LinkState link;
    device::MemorySurface mainWindow;
    device::MemorySurface tuneWindow;
    device::MemorySurface secretWindow;
    std::optional<bool> tuneShown;
    std::optional<bool> secretShown;
    std::vector<std::string> refusals;
    std::vector<std::string> told;
    ServiceScreens screens;
};

} // namespace qlx8::service
