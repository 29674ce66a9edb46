#pragma once

#include "traffic/traffic_filter.h"
#include "traffic/traffic_log.h"
#include "traffic/transaction_words.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <cstdint>
#include <deque>

namespace qlx8::traffic {

// The log's transactions that pass the filter, one row each, oldest first. Rows are appended and
// the oldest removed as the log changes, in batches at most five times a second: a view told of
// every transaction would lay out and repaint its rows hundreds of times a second on a fast line.
// Only a new filter or Clear resets the model.
class TrafficModel : public QAbstractTableModel, private TrafficListener {
    Q_OBJECT
public:
    enum Column { Time, Direction, BelongsTo, Registers, Values, RoundTrip, Outcome, RawFrames, ColumnCount };

    explicit TrafficModel(TrafficLog& log, QObject* parent = nullptr);
    ~TrafficModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setFilter(OutcomeFilter filter);
    OutcomeFilter filter() const { return filter_; }
    void clear();
    // The record shown in `row`, or nullptr.
    const TrafficRecord* recordAt(int row) const;
    // Shows the transactions logged since the last batch now.
    void flush();

signals:
    void countersChanged();

private:
    void beforeDropOldest(const TrafficRecord& oldest) override;
    void afterDropOldest() override;
    void beforeAppend(const TrafficRecord& record) override;
    void afterAppend() override;
    const TransactionWords& wordsOf(const TrafficRecord& record) const;

    TrafficLog& log_;
    OutcomeFilter filter_ = OutcomeFilter::All;
    std::deque<std::uint64_t> rows_;    // record numbers shown, oldest first
    std::deque<std::uint64_t> pending_; // record numbers logged since the last batch, not yet shown
    std::size_t dropped_ = 0;           // shown rows whose records have left the log
    QTimer flushTimer_;
    // The words of the record last asked for: a row's columns are asked one after another.
    mutable std::uint64_t describedNumber_ = 0;
    mutable TransactionWords described_;
};

} // namespace qlx8::traffic
