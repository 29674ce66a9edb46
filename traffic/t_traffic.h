#pragma once

#include "modbus/transaction_engine.h"
#include "traffic/traffic_log.h"
#include "traffic/traffic_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string>

namespace qlx8::traffic {

// The traffic monitor: the last transactions with their outcome in words, the counters, a filter
// by outcome, the raw frames of the selected transaction, copy and save. It watches the engine
// only while it is shown.
class TTraffic : public QWidget {
    Q_OBJECT
public:
    explicit TTraffic(QWidget* parent = nullptr);
    ~TTraffic() override;

    // The engine to watch while shown; nullptr to let go of it.
    void attach(modbus::TransactionEngine* engine);

    TrafficLog& log() { return log_; }
    TrafficModel& model() { return *model_; }
    QTableView& table() { return *table_; }

    void FilterCbChange(int index);
    void RawCbClick(bool checked);
    // The main window switched to the controller at `station`: the counters line says so, with
    // the number of the last transaction before the switch.
    void stationSwitched(int station);
    // The selected rows as text lines on the clipboard.
    void CopyBtClick();
    // Asks for a file and saves the whole log there; a failure is shown in a box.
    void SaveBtClick();
    void ClearBtClick();
    // Saves the whole log to `file`; the message names the file when it cannot.
    std::optional<std::string> saveTo(const std::string& file) const;
    // The selected rows as text lines.
    std::string selectedText() const;
    // Whether the view shows the newest rows and keeps showing them as rows come in.
    bool followsEnd() const;
    static constexpr std::chrono::milliseconds kFollowingBatchInterval{1000};

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setUpTable();
    void sizeColumns();
    void layOutControls();
    void connectControls();
    void watch(bool on);
    void updateCounters();
    void showDetail();
    void chooseBatchInterval();

    TrafficLog log_;
    TrafficModel* model_;
    modbus::TransactionEngine* engine_ = nullptr;
    QLabel* counters_;
    std::string switchNote_; // "Switched to station 2 after #1234"; empty before any switch
    QComboBox* filterCb_;
    QCheckBox* rawCb_;
    QPushButton* copyBt_;
    QPushButton* saveBt_;
    QPushButton* clearBt_;
    QTableView* table_;
    QPlainTextEdit* detail_;
};

} // namespace qlx8::traffic
