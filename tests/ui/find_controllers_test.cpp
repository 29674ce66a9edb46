// Several controllers on one line of the simulator: Find controllers lists who answers where, and
// the window switches among them without reopening the port.
#include "app/start_up.h"
#include "device/station_survey.h"
#include "device/t_bus_overview.h"
#include "device/widget_surface.h"
#include "tests/e2e/shown_fields.h"
#include "tests/support/sim_process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

using namespace qlx8;

namespace {

using device::StationPresence;

// Address and presence only, with defaulted equality, so a search result can be compared with a
// literal list.
struct Listed {
    int address;
    StationPresence presence;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(const std::vector<device::FoundStation>& found) {
    std::vector<Listed> list;
    for (const device::FoundStation& station : found)
        list.push_back({station.address, station.presence});
    return list;
}

// The register words of `fields` at `station` of the simulator.
std::vector<int> wordsAt(const test_support::SimProcess& sim, int station,
                         const std::vector<test_support::ShownField>& fields) {
    std::vector<int> words;
    for (const test_support::ShownField& field : fields) {
        // Asks the simulator for one register of one station; any reply not starting "ok " gives
        // -2, so the word can never match a field.
        const std::string reply =
            sim.control("station " + std::to_string(station) + " get " + std::to_string(field.reg));
        words.push_back(reply.starts_with("ok ") ? std::stoi(reply.substr(3)) : -2);
    }
    return words;
}

// The word a field's text stands for; -1 while it shows nothing.
long shownWord(device::ControlSurface& window, const test_support::ShownField& field) {
    const std::string shown = window.text(field.control);
    // Scales the shown number back to a register word; "25.3" with 1 decimal gives 253, and lround
    // absorbs floating error such as 252.99999.
    return shown.empty() ? -1 : std::lround(std::stod(shown) * std::pow(10, field.decimals));
}

} // namespace

class FindControllersTest : public QObject {
    Q_OBJECT

    QTemporaryDir settings;
    // cleanup resets the window before the simulator, so the program lets go of the port first.
    std::unique_ptr<test_support::SimProcess> sim;
    std::unique_ptr<app::TMainProg> mainProg;

    // The window at RTU 9600 8N1 on the simulator's line, not connected.
    void openOnRtuLine() {
        // Four stations on one simulated RTU line on port 5; the window is then set to the same
        // port and framing, without connecting.
        sim = std::make_unique<test_support::SimProcess>(
            QLX8_SIM, std::vector<std::string>{"--stations", "1,2,5,17", "--mode", "rtu", "--com", "5"});
        mainProg = app::createWindows(1024, 768);
        mainProg->show();
        QVERIFY(mainProg->selectPort(5));
        mainProg->form().control<QCheckBox>("ComProtocol")->setChecked(false);
        mainProg->form().control<QComboBox>("ComDataLen")->setCurrentIndex(1);
        mainProg->form().control<QComboBox>("ComParity")->setCurrentIndex(0);
    }
    // Searches `addresses` and waits for the end; what was found.
    std::vector<Listed> search(const QString& addresses) {
        app::TFindControllers& find = mainProg->findControllers();
        // The spy is made before Start is clicked, so an early stationsFound is not missed.
        QSignalSpy found(&find, &app::TFindControllers::stationsFound);
        find.findChild<QLineEdit*>("AddressEdit")->setText(addresses);
        QTest::mouseClick(find.findChild<QPushButton*>("StartBt"), Qt::LeftButton);
        // QTRY macros return from the enclosing function on failure; the lambda keeps that return
        // inside it, so search can still hand back an empty list.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 60000); }();
        if (found.count() != 1)
            return {};
        // The first argument of the one emission holds the found stations.
        return listed(found.front().front().value<std::vector<device::FoundStation>>());
    }
    QString status() const { return mainProg->statusBar()->findChild<QLabel*>("StatusConnection")->text(); }

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid());
        // Points the XDG configuration directory at the temporary folder, so the program's saved
        // settings land there.
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
        // Registration lets the spy keep the vector argument and value<> convert it back.
        qRegisterMetaType<std::vector<device::FoundStation>>();
    }
    void cleanup() {
        mainProg.reset();
        sim.reset();
    }

    // Not connected, the search opens the port itself and closes it after, so Connect works;
    // connected, it goes beside the scan. Two controllers at one address are a collision.
    void findsEveryControllerOnTheLineAndCollisions() {
        openOnRtuLine();
        mainProg->FindBtClick();
        app::TFindControllers& find = mainProg->findControllers();
        QVERIFY(find.isVisible());
        const std::vector<Listed> all{{1, StationPresence::Controller},
                                      {2, StationPresence::Controller},
                                      {5, StationPresence::Controller},
                                      {17, StationPresence::Controller}};
        // Not connected, searching 1-247 opens the port itself and finds all four stations, each a
        // single controller.
        QCOMPARE(search("1-247"), all);
        QVERIFY(!find.searching());
        // What a search found becomes the bus overview's rows.
        std::vector<int> rows;
        for (const device::BusRow& row : mainProg->secondaryWindows().Bus->overview().rows())
            rows.push_back(row.address);
        QCOMPARE(rows, (std::vector<int>{1, 2, 5, 17}));
        auto* list = find.findChild<QTableWidget*>("FoundList");
        QCOMPARE(list->rowCount(), 4);
        // Row 3 is station 17; its columns hold the address, version "2.20", an "8" and a text
        // with a decimal point.
        QCOMPARE(list->item(3, 0)->text(), QString("17"));
        QCOMPARE(list->item(3, 1)->text(), QString("2.20"));
        QCOMPARE(list->item(3, 2)->text(), QString("8"));
        QVERIFY(list->item(3, 3)->text().contains('.'));

        // Start must connect after the search, and answers counted by the engine show that the
        // scan really runs.
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QVERIFY2(mainProg->state().link.connected, "the search left the port busy");
        QTRY_VERIFY_WITH_TIMEOUT(mainProg->controller().engine().counters().answers > 0, 10000);

        // Station 5 moves to address 2, so two controllers answer there, which shows as a
        // collision, and nothing answers at 5.
        QCOMPARE(sim->control("station 5 address 2"), std::string("ok"));
        const std::vector<Listed> crowded{{1, StationPresence::Controller},
                                          {2, StationPresence::Collision},
                                          {17, StationPresence::Controller}};
        QCOMPARE(search("1-20"), crowded);
        QVERIFY(list->item(1, 3)->text().contains("Two or more controllers"));
        QVERIFY(mainProg->state().link.connected);
        // The search beside the running scan leaves no unanswered requests in a row.
        QCOMPARE(mainProg->controller().engine().counters().unansweredInARow, 0);
    }

    // Chosen in the list, each controller fills every field with its own registers after one
    // pass, and no field shows another station's value meanwhile.
    void switchingShowsEachControllersOwnRegisters() {
        openOnRtuLine();
        const std::vector<test_support::ShownField> fields = test_support::parameterFields();
        const std::vector<int> stations{1, 2, 5, 17};
        // Each register gets 100·(s+1) + i mod 97, e.g. station 5 (s = 2), field 4 gets 204. The
        // values of one station cannot appear at another, so a field showing another station's
        // word is caught.
        for (std::size_t s = 0; s < stations.size(); ++s)
            for (std::size_t i = 0; i < fields.size(); ++i)
                QCOMPARE(
                    sim->control("station " + std::to_string(stations[s]) + " set " +
                                 std::to_string(fields[i].reg) + " " +
                                 std::to_string(100 * static_cast<int>(s + 1) + static_cast<int>(i) % 97)),
                    std::string("ok"));
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QVERIFY(mainProg->state().link.connected);
        mainProg->FindBtClick();
        QCOMPARE(search("1-17").size(), 4u);
        auto* list = mainProg->findControllers().findChild<QTableWidget*>("FoundList");
        device::ControlSurface& window = mainProg->surface();

        // Rows 1, 3, 2, 0 switch to stations 2, 17, 5, 1, so each switch leaves a station whose
        // values are still on screen.
        for (std::size_t row : {1u, 3u, 2u, 0u}) {
            const int station = stations[row];
            // The expected words are read from the simulator before switching.
            const std::vector<int> words = wordsAt(*sim, station, fields);
            list->selectRow(static_cast<int>(row));
            QTest::mouseClick(mainProg->findControllers().findChild<QPushButton*>("SwitchBt"),
                              Qt::LeftButton);
            QCOMPARE(window.position("ComAddr"), station);
            QVERIFY2(status().startsWith(QString("Switched to station %1").arg(station)),
                     qPrintable(status()));
            std::string misplaced;
            // A field still empty (-1) only means "not yet". The first field showing a word that
            // is not this station's is recorded, and all is true only when every field matches.
            const auto allShown = [&] {
                bool all = true;
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    const long shown = shownWord(window, fields[i]);
                    if (shown != -1 && shown != words[i] && misplaced.empty())
                        misplaced = fields[i].control + " shows " + window.text(fields[i].control);
                    all = all && shown == words[i];
                }
                return all;
            };
            // Waits up to 30 s for every field to match or for a wrong value to appear, then fails
            // on the wrong one, naming the station and field.
            QTRY_VERIFY_WITH_TIMEOUT(allShown() || !misplaced.empty(), 30000);
            QVERIFY2(misplaced.empty(), (std::to_string(station) + ": " + misplaced).c_str());
            QCOMPARE(window.text("Version"), std::string("2.20"));
        }
    }
};

QTEST_MAIN(FindControllersTest)
#include "find_controllers_test.moc"
