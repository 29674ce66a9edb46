#pragma once

#include "traffic/traffic_filter.h"
#include "traffic/traffic_log.h"
#include "traffic/transaction_words.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace qlx8::traffic {

// The log's transactions that pass the filter, one row each, oldest first. Rows are appended and
// the oldest removed as the log changes, in batches (at most five times a second, or as seldom as
// the view asks): a view told of every transaction would lay out and repaint its rows hundreds of
// times a second on a fast line. A row's texts are made once, when it is first shown. Only a new
// filter or Clear resets the model.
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
    // How long transactions wait to be shown; at least the shortest batch interval.
    void setBatchInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds batchInterval() const { return flushTimer_.intervalAsDuration(); }
    static constexpr std::chrono::milliseconds kShortestBatchInterval{200};

signals:
    void countersChanged();

private:
    void beforeDropOldest(const TrafficRecord& oldest) override;
    void afterDropOldest() override;
    void beforeAppend(const TrafficRecord& record) override;
    void afterAppend() override;
    using RowTexts = std::array<QString, ColumnCount>;
    const RowTexts& textsOf(int row, const TrafficRecord& record) const;

    TrafficLog& log_;
    OutcomeFilter filter_ = OutcomeFilter::All;
    std::deque<std::uint64_t> rows_;    // record numbers shown, oldest first
    std::deque<std::uint64_t> pending_; // record numbers logged since the last batch, not yet shown
    std::size_t dropped_ = 0;           // shown rows whose records have left the log
    // The texts of each shown row, made when a view first asks for one; along `rows_`.
    mutable std::deque<std::optional<RowTexts>> texts_;
    QTimer flushTimer_;
};

} // namespace qlx8::traffic
