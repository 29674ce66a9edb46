#pragma once

#include "device/form_window.h"
#include "service/service_screens.h"

namespace qlx8::service {

// A service window built from its form description; each control that names a handler
// (Enter in an edit box, a check box changing, a button click) reaches ServiceScreens.
class TServiceWindow : public device::FormWindow {
    Q_OBJECT
public:
    TServiceWindow(const device::FormDescription& form, QWidget* parent);

    void attach(ServiceScreens& screens);

protected:
    ServiceScreens* screens() const { return screens_; }

private:
    device::FormDescription form_;
    ServiceScreens* screens_ = nullptr;
};

} // namespace qlx8::service
