#include "device/control_surface.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qlx8::device {

std::string controlKey(std::string_view name) {
    std::string key(name);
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
        controls_[controlKey(spec.name)] = state;
    }
}

bool MemorySurface::has(std::string_view name) const {
    return controls_.contains(controlKey(name));
}

MemorySurface::State& MemorySurface::at(std::string_view name) {
    return const_cast<State&>(std::as_const(*this).at(name));
}

const MemorySurface::State& MemorySurface::at(std::string_view name) const {
    auto it = controls_.find(controlKey(name));
    if (it == controls_.end())
        throw UnknownControl(name);
    return it->second;
}

} // namespace qlx8::device
