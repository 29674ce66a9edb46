/*
 * Shows the log's filtered records in a table without copying them. rows_ holds record numbers,
 * and each cell looks its record up in the ring by number. As the log's listener, the model only
 * takes note of changes. Appended numbers that pass the filter go to pending_, and shown records
 * that leave the log raise dropped_. It then starts a single-shot timer. flush removes the dropped
 * rows from the top and appends the pending ones, each as one batch. texts_ runs alongside rows_
 * and caches a row's texts once a view first asks for them.
 */
#include "traffic/traffic_model.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace qlx8::traffic {

namespace {

// One header per column, in the order of Column.
constexpr std::array<const char*, TrafficModel::ColumnCount> kHeaders{
    "Time", "Dir", "Step / write", "Registers", "Values", "Round trip", "Outcome", "Raw request / answer"};

QColor outcomeColour(modbus::TransactionOutcome outcome) {
    switch (outcome) {
    case modbus::TransactionOutcome::Answer:
        // An invalid colour means answers keep the view's default text colour.
        return {};
    case modbus::TransactionOutcome::Exception:
        return QColor(0xB0, 0x60, 0x00);
    case modbus::TransactionOutcome::TimedOut:
    case modbus::TransactionOutcome::BadFrame:
        return QColor(0xC0, 0x00, 0x00);
    }
    return {};
}

} // namespace

TrafficModel::TrafficModel(TrafficLog& log, QObject* parent) : QAbstractTableModel(parent), log_(log) {
    // Single shot: afterAppend starts the timer only when it is idle. The first record after a
    // batch sets when the next batch goes out, and later records join it.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kShortestBatchInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &TrafficModel::flush);
    setFilter(OutcomeFilter::All);
    // The destructor removes this listener again, so the log never calls a destroyed model.
    log_.setListener(this);
}

TrafficModel::~TrafficModel() {
    log_.setListener(nullptr);
}

int TrafficModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const TrafficRecord* TrafficModel::recordAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return nullptr;
    // A row whose record has left the ring stays until the next flush. find then returns nullptr,
    // and data shows the row empty.
    return log_.ring().find(rows_[static_cast<std::size_t>(row)]);
}

const TrafficModel::RowTexts& TrafficModel::textsOf(int row, const TrafficRecord& record) const {
    // setFilter and flush keep texts_ as long as rows_. data calls this only after recordAt
    // accepted the row, so the index is in range.
    std::optional<RowTexts>& texts = texts_[static_cast<std::size_t>(row)];
    if (!texts) {
        const TransactionWords words = describe(record);
        texts = RowTexts{QString::fromStdString(words.time),
                         QString::fromStdString(words.direction),
                         QString::fromStdString(words.belongsTo),
                         QString::fromStdString(words.registers),
                         QString::fromStdString(words.values),
                         QString::fromStdString(words.roundTrip),
                         QString::fromStdString(words.outcome),
                         QString::fromStdString(rawFrame(record.requestFrame, record.mode) + "  /  " +
                                                rawFrame(record.received, record.mode))};
    }
    return *texts;
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const {
    const TrafficRecord* record = recordAt(index.row());
    if (record == nullptr)
        return {};
    if (role == Qt::ForegroundRole) {
        const QColor colour = outcomeColour(record->outcome);
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    // The tooltip carries the same text as the cell, so a cut-off cell can be read in full.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || index.column() < 0 ||
        index.column() >= ColumnCount)
        return {};
    return textsOf(index.row(), *record)[static_cast<std::size_t>(index.column())];
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString(kHeaders[static_cast<std::size_t>(section)]);
}

void TrafficModel::setFilter(OutcomeFilter filter) {
    beginResetModel();
    filter_ = filter;
    rows_.clear();
    texts_.clear();
    // Rows are rebuilt from the whole ring, which already holds the waiting records. Keeping
    // pending_ would show those records twice.
    pending_.clear();
    dropped_ = 0;
    const TrafficRing& ring = log_.ring();
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (passes(filter_, ring.at(i).outcome))
            rows_.push_back(ring.at(i).number);
    texts_.resize(rows_.size());
    endResetModel();
}

void TrafficModel::clear() {
    beginResetModel();
    log_.clear();
    rows_.clear();
    texts_.clear();
    pending_.clear();
    dropped_ = 0;
    endResetModel();
    // Tells the counters line about the zeroed counters right away, without waiting for a batch.
    emit countersChanged();
}

void TrafficModel::beforeDropOldest(const TrafficRecord& oldest) {
    // Records leave the log oldest first, and both lists are ascending. If the oldest record is
    // the next shown row, it is counted as dropped. If it is still waiting, it leaves pending_ and
    // is never inserted, which happens when more records arrive in one batch than the ring holds.
    // Otherwise the filter hid it and nothing changes.
    if (dropped_ < rows_.size() && rows_[dropped_] == oldest.number)
        ++dropped_;
    else if (!pending_.empty() && pending_.front() == oldest.number)
        pending_.pop_front();
}

// Nothing to do here: the rows themselves change only in flush.
void TrafficModel::afterDropOldest() {}

void TrafficModel::beforeAppend(const TrafficRecord& record) {
    if (passes(filter_, record.outcome))
        pending_.push_back(record.number);
}

void TrafficModel::afterAppend() {
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void TrafficModel::flush() {
    // flush can also be called directly; stopping the timer ends the waiting batch as well.
    flushTimer_.stop();
    if (dropped_ > 0) {
        // Dropped rows are always the first dropped_ rows, and they go before the insert so the
        // insert positions count only rows that remain. Example: 10 rows, 3 dropped and 2 pending
        // remove rows 0 to 2 and then insert rows 7 to 8.
        beginRemoveRows({}, 0, static_cast<int>(dropped_) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(dropped_));
        texts_.erase(texts_.begin(), texts_.begin() + static_cast<std::ptrdiff_t>(dropped_));
        dropped_ = 0;
        endRemoveRows();
    }
    if (!pending_.empty()) {
        const int first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(pending_.size()) - 1);
        rows_.insert(rows_.end(), pending_.begin(), pending_.end());
        texts_.resize(rows_.size());
        pending_.clear();
        endInsertRows();
    }
    // Emitted on every flush, even with no row changes, because the counters also count
    // transactions the filter hides.
    emit countersChanged();
}

void TrafficModel::setBatchInterval(std::chrono::milliseconds interval) {
    // Setting the interval restarts a waiting batch: scrolling would hold new rows back.
    const std::chrono::milliseconds chosen = std::max(interval, kShortestBatchInterval);
    // Only a changed interval is set, so repeating the same value leaves a waiting batch on its
    // schedule. Asking for 50 ms gives 200 ms.
    if (chosen != flushTimer_.intervalAsDuration())
        flushTimer_.setInterval(chosen);
}

} // namespace qlx8::traffic
