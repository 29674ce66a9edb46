#pragma once

#include "service/t_service_window.h"

namespace qlx8::service {

// The secret window SECRET ("SECRET SETUP"), shown when the controller accepts an unlock.
class TSecret : public TServiceWindow {
    Q_OBJECT
public:
    explicit TSecret(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CloseBtClick();
};

} // namespace qlx8::service
