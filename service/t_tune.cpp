/*
 * The Qt tune window: once it is attached, each show and hide is passed on to TuneSetup's FormShow
 * and FormClose.
 */
#include "service/t_tune.h"

#include "service/tune_form.h"

namespace qlx8::service {

TTune::TTune(QWidget* parent) : TServiceWindow(tuneForm(), parent) {}

void TTune::showEvent(QShowEvent* event) {
    TServiceWindow::showEvent(event);
    if (screens() != nullptr)
        screens()->tune().FormShow();
}

void TTune::hideEvent(QHideEvent* event) {
    TServiceWindow::hideEvent(event);
    if (screens() != nullptr)
        screens()->tune().FormClose();
}

} // namespace qlx8::service
