/*
 * Turns a WindowShell into a form description holding only its name, caption and client size.
 */
#include "app/secondary_windows.h"

namespace qlx8::app {

device::FormDescription shellForm(const WindowShell& shell) {
    device::FormDescription form;
    form.name = shell.name;
    form.caption = shell.caption;
    form.clientWidth = shell.width;
    form.clientHeight = shell.height;
    return form;
}

} // namespace qlx8::app
