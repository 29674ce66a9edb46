#pragma once

#include "service/t_service_window.h"

namespace qlx8::service {

// The tune window TUNE ("TUNE SETUP"), non-modal, hidden until access code A opens it.
class TTune : public TServiceWindow {
    Q_OBJECT
public:
    explicit TTune(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace qlx8::service
