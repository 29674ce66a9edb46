/*
 * Builds the Qt secret window from secretForm; each show resets the SecretSetup dialogue once the
 * window is attached and puts focus on Change Secret, and Close closes the window.
 */
#include "service/t_secret.h"

#include "service/secret_form.h"

#include <QPushButton>

namespace qlx8::service {

TSecret::TSecret(QWidget* parent) : TServiceWindow(secretForm(), parent) {
    connect(control<QPushButton>("CloseBt"), &QPushButton::clicked, this, &TSecret::CloseBtClick);
}

void TSecret::showEvent(QShowEvent* event) {
    TServiceWindow::showEvent(event);
    if (screens() != nullptr)
        screens()->secret().FormShow();
    surface().widget("ChangeSecret")->setFocus();
}

void TSecret::CloseBtClick() {
    close();
}

} // namespace qlx8::service
