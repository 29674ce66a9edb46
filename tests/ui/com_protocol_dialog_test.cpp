#include "app/main_form.h"
#include "app/settings_file.h"
#include "app/t_com_protocol_dlg.h"
#include "device/control_surface.h"

#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace qlx8;

// The settings dialog on real widgets: the keyboard works as in any dialog.
class ComProtocolDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<app::TComProtocolDlg> dialog;
    std::unique_ptr<device::MemorySurface> mainSurface;
    modbus::LinkState link;
    std::unique_ptr<app::ComProtocolLogic> logic;

    std::filesystem::path settingsFile() const {
        return std::filesystem::path(folder.path().toStdString()) / app::kSettingsFileName;
    }
    std::string savedText() const {
        std::ifstream in(settingsFile());
        return {std::istreambuf_iterator<char>(in), {}};
    }

private slots:
    void init() {
        QVERIFY(folder.isValid());
        std::filesystem::remove(settingsFile());
        link = modbus::LinkState{};
        link.connected = true;
        mainWindow = std::make_unique<QWidget>();
        dialog = std::make_unique<app::TComProtocolDlg>(mainWindow.get());
        mainSurface = std::make_unique<device::MemorySurface>(app::mainForm());
        logic = std::make_unique<app::ComProtocolLogic>(dialog->surface(), *mainSurface, link,
                                                        folder.path().toStdString());
        dialog->attach(*logic);
        dialog->show();
    }
    void cleanup() {
        dialog.reset();
        logic.reset();
        mainWindow.reset();
    }

    void keys_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("saved");
        QTest::newRow("Enter on OK") << "OKBt1"
                                     << "" << int(Qt::Key_Return) << "421\n";
        QTest::newRow("keypad Enter in the address") << "ComAddr"
                                                     << "12" << int(Qt::Key_Enter) << "3237\n";
        QTest::newRow("Esc") << "OKBt1"
                             << "" << int(Qt::Key_Escape) << "";
        QTest::newRow("Esc in the address") << "ComAddr"
                                            << "12" << int(Qt::Key_Escape) << "";
    }
    void keys() {
        QFETCH(QString, focused);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, saved);
        QWidget* target = dialog->surface().widget(focused.toStdString());
        if (auto* spin = qobject_cast<QSpinBox*>(target)) {
            spin->selectAll();
            QTest::keyClicks(spin, typed);
        }
        QTest::keyClick(target, static_cast<Qt::Key>(key));
        QVERIFY2(dialog->isHidden(), "the key closes the dialog");
        QCOMPARE(QString::fromStdString(savedText()), saved);
        QCOMPARE(link.settingsWordPending, !saved.isEmpty());
    }
};

QTEST_MAIN(ComProtocolDialogTest)
#include "com_protocol_dialog_test.moc"
