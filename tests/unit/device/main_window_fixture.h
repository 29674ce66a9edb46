#pragma once

#include "device/control_surface.h"
#include "device/device_state.h"
#include "device/main_decoder.h"
#include "device/main_form.h"
#include "device/panels.h"
#include "device/parameter_editor.h"
#include "modbus/link_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qlx8::device {

// A single-register write an edit queued.
struct QueuedWrite {
    std::uint16_t address;
    std::uint16_t value;
    friend bool operator==(const QueuedWrite&, const QueuedWrite&) = default;
};

inline void PrintTo(const QueuedWrite& w, std::ostream* os) {
    *os << "0x" << std::hex << w.address << " := " << std::dec << w.value;
}

// The main window on an in-memory surface with the decoder, panels and editor around it.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        hooks.entryRefused = [this](const std::string&, const std::string& reason) {
            refusals.push_back(reason);
        };
        hooks.autoSyncRead = [this](bool on) { autoSyncReads.push_back(on); };
        decoder = std::make_unique<MainDecoder>(surface, state, hooks);
        editor = std::make_unique<ParameterEditor>(surface, state, link, hooks);
        link.channelCount = 8;
    }

    // Decodes one answer of a scan step; the words fill the buffer from its start.
    void decode(int step, std::initializer_list<std::uint16_t> values) {
        std::copy(values.begin(), values.end(), words.begin());
        decoder->decode(step, link, words, static_cast<int>(values.size()));
    }
    // Decodes a per-channel answer in which only channel n's word differs from `fill`.
    void decodeChannel(int step, int n, std::uint16_t value, std::uint16_t fill = 0) {
        words.fill(fill);
        words[static_cast<std::size_t>(n - 1)] = value;
        decoder->decode(step, link, words, 8);
    }

    Panels panels() { return Panels(surface, state, link); }

    // The tag the main form gives a control.
    static int tagOf(const std::string& name) {
        for (const ControlSpec& spec : form.controls) {
            if (controlKey(spec.name) == controlKey(name))
                return spec.tag;
        }
        throw UnknownControl(name);
    }

    using Write = QueuedWrite;
    static std::vector<Write> oneWrite(std::uint16_t address, std::uint16_t value) {
        return {{address, value}};
    }
    std::vector<Write> queuedWrites() {
        std::vector<Write> writes;
        while (auto front = link.writes.front()) {
            writes.push_back({front->address, front->value});
            link.writes.popFront();
        }
        return writes;
    }

    static inline const FormDescription form = device::mainForm();
    MemorySurface surface{form};
    DeviceState state;
    modbus::LinkState link;
    DeviceHooks hooks;
    std::unique_ptr<MainDecoder> decoder;
    std::unique_ptr<ParameterEditor> editor;
    modbus::RegisterWords words{};
    std::vector<std::string> refusals;
    std::vector<bool> autoSyncReads;
};

} // namespace qlx8::device
