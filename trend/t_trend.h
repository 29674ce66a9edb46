#pragma once

#include "device/form_widgets.h"
#include "files/atomic_write.h"
#include "trend/csv_log.h"
#include "trend/decimating_series.h"
#include "trend/gap_finder.h"
#include "trend/pixel_reduction.h"
#include "trend/sample_assembler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace qlx8::trend {

// What a channel's lines show: present and set value on the temperature axis, the outputs on
// the percent axis.
enum class Quantity { PresentValue, SetValue, Output1, Output2 };
inline constexpr int kQuantities = 4;

// The trend window: every channel's present and set value and its outputs, drawn live from the
// scan's own answers (through its SampleAssembler, which the main window's controller feeds),
// over a span of one minute to a day, paused or following, zoomed on the time axis by the wheel
// or a dragged band. It writes the scan log, opens a saved log to look at an earlier run, and
// saves the chart as a picture.
class TTrend : public QWidget {
    Q_OBJECT
public:
    explicit TTrend(QWidget* parent = nullptr);
    ~TTrend() override;

    SampleAssembler& assembler() { return assembler_; }

    // Logging: every later scan cycle becomes a row of `file` (or of files named after it by
    // their start time when `rule` rotates). Starting again ends the log before.
    void startLog(const std::filesystem::path& file, RotationRule rule);
    // Ends the log; the status then says where its rows are and how many.
    void stopLog();
    bool logging() const { return log_ != nullptr; }
    // The files of the log under way (or of the last one), the current one last.
    std::vector<std::filesystem::path> logFiles() const { return lastLogFiles_; }
    QString logStatus() const { return logStatus_->text(); }

    // Shows a saved log instead of the live data; the message naming the line when it cannot
    // (the chart keeps what it showed). A torn last line is shown as a warning with the rows before it.
    std::optional<std::string> openLog(const std::filesystem::path& file);
    void showLive();
    bool showingLog() const { return showingLog_; }

    // The chart as a PNG file; why it could not be written, or nothing.
    files::WriteFailure savePng(const QString& file);

    // The line of channel `channel` (1..8) for `quantity`, as last drawn: its latest piece.
    QLineSeries* series(int channel, Quantity quantity) const;
    // Every piece of that line drawn (a gap in the data parts them), in time order.
    std::vector<QLineSeries*> pieces(int channel, Quantity quantity) const;
    QDateTimeAxis* timeAxis() const { return timeAxis_; }
    // Follows the last `span` of the data; the span box shows it when it offers it.
    void setSpan(std::chrono::seconds span);
    void setFollowing(bool following);
    // Zooms the time axis by `factor` (below 1 zooms in) around its middle.
    void zoomTime(double factor);
    void resetZoom();
    // Draws the lines again now (a timer does it once a second while data comes in and the window
    // is shown).
    void redraw();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct ChannelHistory {
        std::array<DecimatingSeries, kQuantities> lines;
    };
    using Histories = std::array<ChannelHistory, modbus::kMaxChannels>;

    void buildControls();
    QHBoxLayout* buildChannelRow();
    QHBoxLayout* buildViewRow();
    QHBoxLayout* buildLogRow(QHBoxLayout* view);
    void buildChart();
    void takeSample(const ScanSample& sample);
    static void addRow(Histories& histories, GapFinder& gaps, const TrendRow& row, bool firstOfLink);
    QLineSeries* addLine(int channel, int quantity);
    // The plot's width in device pixels.
    int plotColumns() const;
    // What the plot shows of a history over `columns`: the points in view reduced to its pixels,
    // in at most a few pieces.
    static TrendLine visibleLine(const DecimatingSeries& history, PixelColumns columns);
    // Draws a line's pieces in its series; none and the line hidden without one.
    void drawLine(int channel, int quantity, const std::optional<TrendLine>& line);
    void stopLogWith(const std::optional<std::string>& error);
    void showChannels(int count);
    void timeRangeChanged();
    void setTimeRange(double from, double to);
    void LogBtClick();
    void OpenLogBtClick();
    void SavePngBtClick();
    void warn(const QString& text);
    // The source label's text while the live data is shown: the station it comes from.
    QString liveSource() const;

    SampleAssembler assembler_;
    Histories live_;
    GapFinder liveGaps_;
    Histories loaded_;
    bool showingLog_ = false;
    double lastLiveTime_ = 0;
    int channelCount_ = 0; // channels shown
    int liveChannels_ = 0; // channels of the last live sample
    int liveStation_ = 0;  // the station address the live lines' values come from
    bool dirty_ = false;
    bool zoomed_ = false;
    bool settingRange_ = false;
    int drawnColumns_ = 0; // the plot's width in pixels when last drawn
    std::chrono::seconds span_ = std::chrono::minutes(1);
    std::unique_ptr<CsvLog> log_;
    std::vector<std::filesystem::path> lastLogFiles_;

    QChart* chart_ = nullptr;
    QChartView* chartView_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* temperatureAxis_ = nullptr;
    QValueAxis* outputAxis_ = nullptr;
    // Per line the series its pieces are drawn in, the latest piece in the first; more are added as
    // gaps need them, up to a fixed number.
    std::array<std::array<std::vector<QLineSeries*>, kQuantities>, modbus::kMaxChannels> series_{};
    std::array<QCheckBox*, modbus::kMaxChannels> channelBoxes_{};
    QCheckBox* outputsBox_ = nullptr;
    QComboBox* spanBox_ = nullptr;
    QPushButton* followBt_ = nullptr;
    QComboBox* rotationBox_ = nullptr;
    QPushButton* logBt_ = nullptr;
    QPushButton* liveBt_ = nullptr;
    device::FittingLabel* logStatus_ = nullptr;
    device::FittingLabel* sourceLabel_ = nullptr;
    QTimer redrawTimer_;
};

} // namespace qlx8::trend
