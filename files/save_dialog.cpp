/*
 * Runs Qt's save dialog modally and returns the first chosen path, or an empty string when
 * cancelled or nothing was chosen.
 */
#include "files/save_dialog.h"

namespace qlx8::files {

QString chooseSaveFile(QWidget* parent, const QString& title, const QString& startName, const QString& filter,
                       const QString& suffix, QFileDialog::Options options) {
    QFileDialog dialog(parent, title, startName, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    // DontUseNativeDialog is added to whatever options the caller passes.
    dialog.setOptions(options | QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

} // namespace qlx8::files
