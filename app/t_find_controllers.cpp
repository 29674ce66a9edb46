/*
 * Runs a controller search from a dialog. The typed address list is parsed, and the StartSurvey
 * function given by the owner starts a ControllerSurvey. Its progress and end come back through
 * callbacks that are queued onto this window's thread. A non-null survey_ is what "searching"
 * means; ended() resets it, and search_ numbers each start so callbacks from an earlier search are
 * dropped. found_ mirrors the table rows, so a row index picks its station.
 */
#include "app/t_find_controllers.h"

#include "line/station_list.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace qlx8::app {

namespace {

// Header captions, in the same order showFound fills each row's cells.
constexpr std::array<const char*, 4> kColumns{"Address", "Firmware", "Channels", "Present values"};

// For example, 1 gives "1 address" and 0 gives "0 addresses".
std::string addressesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " address" : " addresses");
}

} // namespace

TFindControllers::TFindControllers(QWidget* parent, StartSurvey start)
    : QDialog(parent), start_(std::move(start)) {
    setObjectName("FindControllers");
    setWindowTitle("Find controllers");
    auto* layout = new QVBoxLayout(this);

    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Addresses:", this);
    AddressEdit = new QLineEdit("1-247", this);
    AddressEdit->setObjectName("AddressEdit");
    AddressEdit->setToolTip("Addresses 1 to 247 and ranges, separated by commas: 1,2,5-8");
    label->setBuddy(AddressEdit);
    StartBt = new QPushButton("Start", this);
    StartBt->setObjectName("StartBt");
    // Default button: Enter in the dialog starts a search.
    StartBt->setDefault(true);
    CancelBt = new QPushButton("Cancel", this);
    CancelBt->setObjectName("CancelBt");
    row->addWidget(label);
    row->addWidget(AddressEdit, 1);
    row->addWidget(StartBt);
    row->addWidget(CancelBt);
    layout->addLayout(row);

    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    // A range of 0 to 1 with value 0 shows an empty bar until a search sets the real total.
    Progress->setRange(0, 1);
    Progress->setValue(0);
    layout->addWidget(Progress);

    FoundList = new QTableWidget(0, static_cast<int>(kColumns.size()), this);
    FoundList->setObjectName("FoundList");
    for (std::size_t c = 0; c < kColumns.size(); ++c)
        FoundList->setHorizontalHeaderItem(static_cast<int>(c), new QTableWidgetItem(kColumns[c]));
    FoundList->verticalHeader()->hide();
    FoundList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FoundList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FoundList->setSelectionMode(QAbstractItemView::SingleSelection);
    FoundList->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(FoundList, 1);

    auto* bottom = new QHBoxLayout;
    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName("MessageLabel");
    MessageLabel->setWordWrap(true);
    SwitchBt = new QPushButton("Switch", this);
    SwitchBt->setObjectName("SwitchBt");
    SwitchBt->setToolTip("Show the chosen controller in the main window");
    bottom->addWidget(MessageLabel, 1);
    bottom->addWidget(SwitchBt);
    layout->addLayout(bottom);

    connect(StartBt, &QPushButton::clicked, this, &TFindControllers::StartBtClick);
    // If Enter also reaches the default Start button, the second call finds the search already
    // started and returns.
    connect(AddressEdit, &QLineEdit::returnPressed, this, &TFindControllers::StartBtClick);
    connect(CancelBt, &QPushButton::clicked, this, &TFindControllers::CancelBtClick);
    connect(SwitchBt, &QPushButton::clicked, this, &TFindControllers::SwitchBtClick);
    connect(FoundList, &QTableWidget::cellDoubleClicked, this,
            [this](int tableRow, int) { chooseRow(tableRow); });
    // A selection change only affects Switch; the other buttons are set again from the current
    // search state.
    connect(FoundList, &QTableWidget::itemSelectionChanged, this, [this] { showSearching(searching()); });
    // Starts with Start enabled, and Cancel and Switch off until a search or a selection.
    showSearching(false);
    resize(640, 420);
}

TFindControllers::~TFindControllers() {
    // A search on a thread of its own ends before the window that hears of it goes.
    survey_.reset();
}

void TFindControllers::StartBtClick() {
    // A second Start during a search is ignored; the running search must end or be cancelled
    // first.
    if (searching())
        return;
    const std::optional<std::vector<int>> addresses =
        line::parseStationList(AddressEdit->text().toStdString());
    // An unparseable list leaves the previous results and the table as they were.
    if (!addresses) {
        MessageLabel->setText("Addresses 1 to 247 and ascending ranges, separated by commas: 1,2,5-8");
        return;
    }
    // Old results are cleared before the new search, so the table never mixes two searches.
    found_.clear();
    showFound(found_);
    Progress->setRange(0, static_cast<int>(addresses->size()));
    Progress->setValue(0);
    MessageLabel->setText(QString::fromStdString("Asking " + addressesText(addresses->size()) + "..."));
    // Each start gets a new number; the callbacks capture it and compare it with search_ when they
    // run.
    const std::uint64_t search = ++search_;
    // Told on the search's own thread or later on this one: taken over to this window's thread,
    // where a word from a search that is over is ignored.
    SurveyProgressed progressed = [this, search](const SurveyProgress& progress) {
        QMetaObject::invokeMethod(
            this,
            [this, search, progress] {
                if (search == search_ && searching())
                    showProgress(progress);
            },
            Qt::QueuedConnection);
    };
    SurveyEnded finished = [this, search](SurveyStop stop, const SurveyProgress& progress,
                                          const std::string& text) {
        QMetaObject::invokeMethod(
            this,
            [this, search, stop, progress, text] {
                if (search == search_ && searching())
                    ended(stop, progress, text);
            },
            Qt::QueuedConnection);
    };
    // Queued callbacks cannot run before this handler returns, so they always find survey_ already
    // set and searching() true.
    survey_ = start_(*addresses, std::move(progressed), std::move(finished));
    showSearching(true);
}

void TFindControllers::CancelBtClick() {
    // Cancel only asks. The search goes on reporting until its ended callback arrives, and that
    // callback resets survey_.
    if (survey_ != nullptr)
        survey_->cancel();
}

void TFindControllers::reject() {
    // Esc or the close button during a search cancels it and keeps the dialog open.
    if (searching()) {
        CancelBtClick();
        return;
    }
    QDialog::reject();
}

void TFindControllers::SwitchBtClick() {
    const QList<QTableWidgetItem*> selected = FoundList->selectedItems();
    // Selection is single-row, so the first selected item's row is the chosen row.
    if (!selected.isEmpty())
        chooseRow(selected.front()->row());
}

void TFindControllers::chooseRow(int row) {
    // Rows come from found_, so an index outside it, such as -1, is ignored.
    if (row < 0 || row >= static_cast<int>(found_.size()))
        return;
    const device::FoundStation& station = found_[static_cast<std::size_t>(row)];
    // Only a station found as a controller can be switched to. Any other presence shows a message
    // and emits nothing.
    if (station.presence != device::StationPresence::Controller) {
        MessageLabel->setText(
            QString("Address %1 has no single controller to switch to").arg(station.address));
        return;
    }
    emit stationChosen(station.address);
}

void TFindControllers::showProgress(const SurveyProgress& progress) {
    Progress->setRange(0, static_cast<int>(progress.total));
    Progress->setValue(static_cast<int>(progress.judged));
    // The table is rebuilt only when the number of found stations changes, so a tick that adds
    // nothing does not redraw it.
    if (progress.found.size() != found_.size()) {
        found_ = progress.found;
        showFound(found_);
    }
}

void TFindControllers::ended(SurveyStop stop, const SurveyProgress& progress, const std::string& text) {
    // Resetting first makes searching() false, so any progress from this search still queued is
    // dropped.
    survey_.reset();
    showProgress(progress);
    // found_ is replaced unconditionally here, unlike in showProgress, so the final list shows
    // even when its size did not change.
    found_ = progress.found;
    showFound(found_);
    const std::size_t controllers = static_cast<std::size_t>(
        std::count_if(found_.begin(), found_.end(), [](const device::FoundStation& s) {
            return s.presence == device::StationPresence::Controller;
        }));
    // Example: 3 controllers found after asking 12 of 20 addresses, then cancelled, reads
    // "Cancelled after 12 addresses of 20: 3 controllers found so far". Stations that are not
    // controllers are not counted.
    const std::string count = controllers == 0   ? "No controller"
                              : controllers == 1 ? "1 controller"
                                                 : std::to_string(controllers) + " controllers";
    const std::string asked = addressesText(progress.judged) + " of " + std::to_string(progress.total);
    std::string message;
    switch (stop) {
    case SurveyStop::Finished:
        message = count + " found at " + addressesText(progress.total);
        break;
    case SurveyStop::Cancelled:
        message = "Cancelled after " + asked + ": " + count + " found so far";
        break;
    case SurveyStop::LinkClosed:
        message = "The link closed after " + asked + ": " + count + " found so far";
        break;
    case SurveyStop::PortLost:
    // Port errors lead with the survey's own text. The count is added only once at least one
    // address has been judged.
    case SurveyStop::PortNotOpened:
        message =
            text + (progress.judged == 0 ? "" : "\nStopped after " + asked + ": " + count + " found so far");
        break;
    }
    MessageLabel->setText(QString::fromStdString(message));
    showSearching(false);
    // Emitted for every stop reason, including cancels and port errors, with what was found so
    // far.
    emit stationsFound(found_);
}

void TFindControllers::showFound(const std::vector<device::FoundStation>& found) {
    // Rows are rebuilt whole: setRowCount adds or drops rows, and setItem replaces each cell's
    // item.
    FoundList->setRowCount(static_cast<int>(found.size()));
    for (std::size_t r = 0; r < found.size(); ++r) {
        const FoundRow row = foundRow(found[r]);
        const std::array<const std::string*, 4> cells{&row.address, &row.firmware, &row.channels,
                                                      &row.values};
        for (std::size_t c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(*cells[c]));
            // The address column is right-aligned so the numbers line up.
            if (c == 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            FoundList->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    FoundList->resizeColumnsToContents();
    // Set again after resizing the columns, so the last column still fills the width.
    FoundList->horizontalHeader()->setStretchLastSection(true);
}

void TFindControllers::showSearching(bool underWay) {
    StartBt->setEnabled(!underWay);
    AddressEdit->setEnabled(!underWay);
    CancelBt->setEnabled(underWay);
    const QList<QTableWidgetItem*> selected = FoundList->selectedItems();
    // Switch follows the selection alone, also while a search runs.
    SwitchBt->setEnabled(!selected.isEmpty());
}

} // namespace qlx8::app
