/*
 * Shows the link's transactions in a top-level window. log_ observes the transaction engine only
 * while the window is shown and attached: watching starts in showEvent and stops in hideEvent, in
 * attach and in the destructor. A TrafficModel over that log feeds the table, and the current
 * row's request and answer frames appear in the detail pane below. The model's batch interval
 * follows the scroll position: longer while the view follows the end, shortest otherwise. Copy and
 * Save turn records into text lines, and a station switch adds a note after the counters.
 */
#include "traffic/t_traffic.h"

#include "device/escape_closes.h"
#include "device/form_widgets.h"
#include "files/save_dialog.h"
#include "traffic/traffic_export.h"

#include "device/window_room.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace qlx8::traffic {

namespace {

// A round trip as long as an answer may take on a slow line.
const QString kLongRoundTrip = QStringLiteral("9999.9 ms");

} // namespace

TTraffic::TTraffic(QWidget* parent)
    : QWidget(parent, Qt::Window), model_(new TrafficModel(log_, this)), counters_(new QLabel(this)),
      filterCb_(new QComboBox(this)), rawCb_(new QCheckBox("Raw frames", this)),
      copyBt_(new device::EnterButton("Copy", this)), saveBt_(new device::EnterButton("Save...", this)),
      clearBt_(new device::EnterButton("Clear", this)), table_(new QTableView(this)),
      detail_(new QPlainTextEdit(this)) {
    setObjectName("Traffic");
    setWindowTitle("Traffic");
    device::closeOnEscape(this);
    resize(1000, 600);
    device::keepInRoom(*this);
    counters_->setObjectName("Counters");
    filterCb_->setObjectName("FilterCb");
    rawCb_->setObjectName("RawCb");
    copyBt_->setObjectName("CopyBt");
    saveBt_->setObjectName("SaveBt");
    clearBt_->setObjectName("ClearBt");
    table_->setObjectName("TrafficTable");
    detail_->setObjectName("Detail");
    // Items are added in the order of filterChoices(), so the combo's index in FilterCbChange
    // picks the same choice.
    for (const FilterChoice& choice : filterChoices())
        filterCb_->addItem(QString::fromUtf8(choice.label.data(), static_cast<int>(choice.label.size())));

    setUpTable();
    detail_->setReadOnly(true);
    detail_->setMaximumBlockCount(8);
    layOutControls();
    connectControls();
    // These run once here so the model has a batch interval and the counters label has its text
    // before any signal fires.
    chooseBatchInterval();
    updateCounters();
}

void TTraffic::setUpTable() {
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    // Uniform rows: appending thousands of rows never measures their texts.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the font's height plus 4 px, the height followsEnd also measures with.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->horizontalHeader()->setStretchLastSection(true);
    sizeColumns();
    // Hidden at first, matching the unchecked Raw frames box; RawCbClick shows it.
    table_->setColumnHidden(TrafficModel::RawFrames, true);
}

void TTraffic::sizeColumns() {
    const std::pair<int, int> widths[] = {{TrafficModel::Time, 90},      {TrafficModel::Direction, 40},
                                          {TrafficModel::BelongsTo, 85}, {TrafficModel::Registers, 205},
                                          {TrafficModel::Values, 230},   {TrafficModel::RoundTrip, 70},
                                          {TrafficModel::Outcome, 230}};
    // A column is never narrower than its heading, nor the round trip than a slow line's.
    const int cellMargins =
        2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1);
    // For example, Time asks for 90 px; if its heading's size hint is 110 px, the column gets 110.
    for (const auto& [column, width] : widths)
        table_->setColumnWidth(column, std::max(width, table_->horizontalHeader()->sectionSizeHint(column)));
    // The round trip column also fits the text "9999.9 ms" plus the focus frame margin and one
    // pixel on each side.
    table_->setColumnWidth(TrafficModel::RoundTrip,
                           std::max(table_->columnWidth(TrafficModel::RoundTrip),
                                    table_->fontMetrics().horizontalAdvance(kLongRoundTrip) + cellMargins));
}

void TTraffic::layOutControls() {
    // The counters have a line of their own and wrap: they never widen the window.
    counters_->setWordWrap(true);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(new QLabel("Show:", this));
    bar->addWidget(filterCb_);
    bar->addWidget(rawCb_);
    bar->addWidget(copyBt_);
    bar->addWidget(saveBt_);
    bar->addWidget(clearBt_);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(table_);
    split->addWidget(detail_);
    // The table gets five parts of the height for each one part of the detail pane.
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(counters_);
    layout->addLayout(bar);
    layout->addWidget(split, 1);
}

void TTraffic::connectControls() {
    connect(filterCb_, &QComboBox::activated, this, &TTraffic::FilterCbChange);
    connect(rawCb_, &QCheckBox::toggled, this, &TTraffic::RawCbClick);
    connect(copyBt_, &QPushButton::clicked, this, &TTraffic::CopyBtClick);
    connect(saveBt_, &QPushButton::clicked, this, &TTraffic::SaveBtClick);
    connect(clearBt_, &QPushButton::clicked, this, &TTraffic::ClearBtClick);
    connect(model_, &TrafficModel::countersChanged, this, &TTraffic::updateCounters);
    // The selection model exists only once setUpTable has set the model, so this must run after
    // setUpTable, as the constructor does.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TTraffic::showDetail);
    // New rows keep the view at the bottom when it was there.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (followsEnd())
            table_->scrollToBottom();
    });
    QScrollBar* scroll = table_->verticalScrollBar();
    // Both scrolling and the range growing with new rows can move the view to or from the end.
    connect(scroll, &QScrollBar::valueChanged, this, &TTraffic::chooseBatchInterval);
    connect(scroll, &QScrollBar::rangeChanged, this, &TTraffic::chooseBatchInterval);
}

TTraffic::~TTraffic() {
    // Stops observing first, so the engine holds no pointer to log_ once the window is gone.
    watch(false);
    // The model listens to the log, a member that goes before the widget's children do.
    table_->setModel(nullptr);
    delete model_;
}

void TTraffic::attach(modbus::TransactionEngine* engine) {
    // Leaves the old engine before switching, so log_ is never left on it; a null engine just
    // detaches, and a new one is watched only while the window is visible.
    watch(false);
    engine_ = engine;
    watch(isVisible());
}

void TTraffic::watch(bool on) {
    if (engine_ == nullptr)
        return;
    if (on)
        engine_->addObserver(&log_);
    else
        engine_->removeObserver(&log_);
}

void TTraffic::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watch(true);
}

void TTraffic::hideEvent(QHideEvent* event) {
    watch(false);
    QWidget::hideEvent(event);
}

bool TTraffic::followsEnd() const {
    const QScrollBar* scroll = table_->verticalScrollBar();
    // Anything within two rows of the bottom counts as the end: with 20 px rows, the value must be
    // at least the maximum less 40.
    return scroll->value() >= scroll->maximum() - 2 * table_->verticalHeader()->defaultSectionSize();
}

void TTraffic::chooseBatchInterval() {
    // Following the end, each batch moves every row shown, and the view paints all its cells
    // again: new rows come in once a second then.
    model_->setBatchInterval(followsEnd() ? kFollowingBatchInterval : TrafficModel::kShortestBatchInterval);
}

void TTraffic::FilterCbChange(int index) {
    const auto choices = filterChoices();
    // An index outside the choices leaves the filter as it was.
    if (index >= 0 && index < static_cast<int>(choices.size()))
        model_->setFilter(choices[static_cast<std::size_t>(index)].filter);
    // Jumping to the bottom after any choice puts the view back to following the end.
    table_->scrollToBottom();
}

void TTraffic::RawCbClick(bool checked) {
    table_->setColumnHidden(TrafficModel::RawFrames, !checked);
}

std::string TTraffic::selectedText() const {
    QModelIndexList rows = table_->selectionModel()->selectedRows();
    // Rows come in the order they were selected; sorting puts the copied lines in table order, and
    // rows without a record are skipped.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::string text;
    for (const QModelIndex& row : rows)
        if (const TrafficRecord* record = model_->recordAt(row.row()))
            text += trafficLine(*record) + '\n';
    return text;
}

void TTraffic::CopyBtClick() {
    QApplication::clipboard()->setText(QString::fromStdString(selectedText()));
}

std::optional<std::string> TTraffic::saveTo(const std::string& file) const {
    // Saves the whole log, whatever the filter or selection; the result holds an error text when
    // saving failed.
    return saveText(file, trafficText(log_));
}

void TTraffic::SaveBtClick() {
    const QString file =
        files::chooseSaveFile(this, "Save the traffic", "traffic.txt", "Text (*.txt)", "txt");
    if (file.isEmpty())
        return;
    if (const auto error = saveTo(file.toStdString()))
        QMessageBox::warning(this, "Traffic", QString::fromStdString(*error));
}

void TTraffic::ClearBtClick() {
    model_->clear();
    // The detail pane is cleared too, since the record it showed may be gone.
    detail_->clear();
}

void TTraffic::updateCounters() {
    // The switch note, when set, follows the counters after two spaces and stays until the next
    // switch.
    counters_->setText(QString::fromStdString(switchNote_.empty()
                                                  ? countersText(log_.counters())
                                                  : countersText(log_.counters()) + "  " + switchNote_));
}

void TTraffic::stationSwitched(int station) {
    switchNote_ = "Switched to station " + std::to_string(station);
    // The note names the last record so far, e.g. "Switched to station 2 after #153"; with an
    // empty ring it ends at the station.
    if (!log_.ring().empty())
        switchNote_ += " after #" + std::to_string(log_.ring().at(log_.ring().size() - 1).number);
    updateCounters();
}

void TTraffic::showDetail() {
    // With no current row the index's row is -1; any row without a record empties the pane.
    const TrafficRecord* record = model_->recordAt(table_->selectionModel()->currentIndex().row());
    if (record == nullptr) {
        detail_->clear();
        return;
    }
    detail_->setPlainText(
        QString::fromStdString("#" + std::to_string(record->number) + "  " + describe(*record).outcome +
                               "\nrequest: " + rawFrame(record->requestFrame, record->mode) +
                               "\nanswer:  " + rawFrame(record->received, record->mode)));
}

} // namespace qlx8::traffic
