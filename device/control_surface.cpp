/*
 * Keeps every control's state in a map keyed by the lower-cased name, seeded from the form
 * description. Each lookup lowers the name the same way, and an unknown name throws. Handles point
 * at map entries, whose addresses std::map keeps stable, and no entry is added after the
 * constructor.
 */
#include "device/control_surface.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qlx8::device {

std::string controlKey(std::string_view name) {
    std::string key(name);
    // Each byte goes through unsigned char, as std::tolower requires for values outside ASCII.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

MemorySurface::MemorySurface(const FormDescription& form) {
    for (const ControlSpec& spec : form.controls) {
        State state;
        state.text = spec.caption;
        state.visible = spec.visible;
        state.itemIndex = spec.itemIndex;
        state.checked = spec.checked;
        state.position = spec.minimum;
        state.parent = controlKey(spec.parent);
        // Names that differ only in letter case share one key, and the later spec replaces the
        // earlier.
        controls_[controlKey(spec.name)] = state;
    }
}

bool MemorySurface::has(std::string_view name) const {
    return controls_.contains(controlKey(name));
}

bool MemorySurface::shown(std::string_view name) const {
    // Walks from the control up through its parents' keys until it meets a hidden one (false) or
    // one held by the window (true); an unknown parent throws.
    for (const State* state = &at(name);; state = &at(state->parent)) {
        if (!state->visible)
            return false;
        if (state->parent.empty())
            return true;
    }
}

MemorySurface::State& MemorySurface::at(std::string_view name) {
    // Shares the const lookup; casting the constness away is valid because *this is non-const
    // here.
    return const_cast<State&>(std::as_const(*this).at(name));
}

const MemorySurface::State& MemorySurface::at(std::string_view name) const {
    auto it = controls_.find(controlKey(name));
    if (it == controls_.end())
        throw UnknownControl(name);
    return it->second;
}

} // namespace qlx8::device
