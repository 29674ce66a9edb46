#pragma once

#include "modbus/link_events.h"
#include "modbus/link_state.h"

namespace qlx8::modbus {

// Watches the answers the scan reads, after the windows have decoded them (the trend and its
// log). Called on the user-interface thread with the link in the state the request was made in.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    virtual void scanAnswer(int step, const LinkState& link, const RegisterWords& words, int count) = 0;
    // The link closed (Disconnect, a lost port, a settings change).
    virtual void linkEnded() = 0;
    // Another controller was chosen on the open link: nothing gathered of the old one goes on.
    virtual void controllerSwitched() { linkEnded(); }
};

} // namespace qlx8::modbus
