#pragma once

#include <QFileDialog>
#include <QString>

class QWidget;

namespace qlx8::files {

// Asks where to save a file of one type. A name typed without an extension gets `suffix` ("oven"
// saves as oven.json), so the open dialogs, which list files by their extension, show it again.
// Qt's own dialog is used, as the desktop's may ignore the suffix. Empty when cancelled.
QString chooseSaveFile(QWidget* parent, const QString& title, const QString& startName, const QString& filter,
                       const QString& suffix, QFileDialog::Options options = {});

} // namespace qlx8::files
