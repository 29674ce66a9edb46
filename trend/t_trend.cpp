/*
 * A window that charts live scan samples or a CSV log read back, and can write the live samples to
 * a rotating CSV log. Samples from SampleAssembler pass through takeSample and addRow into four
 * DecimatingSeries per channel (PV, SV, OUT1, OUT2), with a GapFinder deciding the breaks. redraw
 * takes the live or loaded histories over the current time range and reduces each line to the
 * plot's pixel columns. drawLine then spreads the pieces over as many QLineSeries as they need.
 * dirty_ and a one-second single-shot timer limit redraws. zoomed_, the Pause button and
 * showingLog_ decide whether the time range follows the newest sample.
 */
#include "trend/t_trend.h"

#include "device/escape_closes.h"
#include "device/form_widgets.h"
#include "device/window_room.h"
#include "files/png_file.h"
#include "files/save_dialog.h"
#include "trend/csv_log_reader.h"
#include "trend/trend_spans.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPen>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlx8::trend {

namespace {

constexpr double kMillisPerSecond = 1000;

struct RotationItem {
    const char* text;
    RotationRule rule;
};

// The order here is the order of rotationBox_'s items, which LogBtClick indexes directly.
const RotationItem kRotations[] = {
    {"One file", {Rotation::None}},
    {"New file each hour", {Rotation::Hour}},
    {"New file each day", {Rotation::Day}},
    {"New file every 10 MB", {Rotation::Size, std::uintmax_t{10} * 1024 * 1024}},
};

const QColor kChannelColours[modbus::kMaxChannels] = {
    QColor(31, 119, 180),  QColor(214, 39, 40), QColor(44, 160, 44),   QColor(255, 127, 14),
    QColor(148, 103, 189), QColor(140, 86, 75), QColor(227, 119, 194), QColor(23, 190, 207),
};

// Indexed by quantity: 0 (PV) and 1 (SV) use the temperature axis, 2 and 3 use the output axis.
const char* const kQuantityNames[kQuantities] = {"PV", "SV", "OUT1 %", "OUT2 %"};

// Milliseconds since the epoch, the unit that the time axis and every TrendPoint time use here.
double millisOf(std::chrono::system_clock::time_point time) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// The pieces a line is drawn in at most. Beyond them the narrowest gaps in view are drawn joined:
// over a day on a thousand pixels, a gap under a minute is under a pixel.
constexpr std::size_t kPiecesPerLine = 8;

// Keeps the widest breaks of `line` that leave it at most kPiecesPerLine pieces; whether any went.
bool joinNarrowestGaps(TrendLine& line) {
    // With fewer breaks than kPiecesPerLine, the line already has at most kPiecesPerLine pieces.
    if (line.breaks.size() < kPiecesPerLine)
        return false;
    // A break's width is the time between the point it starts and the point before it;
    // PixelReduction never records a break at point 0.
    const auto width = [&](std::size_t at) { return line.points[at].time - line.points[at - 1].time; };
    // Widest first, and stable, so equal widths keep their order; with 10 breaks the 7 widest
    // stay, which leaves 8 pieces.
    std::stable_sort(line.breaks.begin(), line.breaks.end(),
                     [&](std::size_t a, std::size_t b) { return width(a) > width(b); });
    line.breaks.resize(kPiecesPerLine - 1);
    // Back in index order, the order that drawLine and reduceToColumns walk in.
    std::sort(line.breaks.begin(), line.breaks.end());
    return true;
}

// What the status says of a log's rows and where they are.
QString rowsWritten(const CsvLog& log) {
    const std::vector<std::filesystem::path>& files = log.files();
    if (files.empty())
        return "no rows written";
    const QString rows = log.rows() == 1 ? "1 row" : QString("%1 rows").arg(log.rows());
    const QString last = QString::fromStdString(files.back().string());
    return files.size() == 1
               ? rows + " written to " + last
               : QString("%1 written to %2 files, the last %3").arg(rows).arg(files.size()).arg(last);
}

} // namespace

TTrend::TTrend(QWidget* parent)
    : QWidget(parent, Qt::Window), assembler_([this](const ScanSample& sample) { takeSample(sample); }) {
    setObjectName("Trend");
    setWindowTitle("Trend");
    device::closeOnEscape(this);
    buildChart();
    buildControls();
    resize(1000, 640);
    device::keepInRoom(*this);
    // New data is drawn at most once a second, and only while the window is shown: a hidden
    // window costs no wake-ups.
    redrawTimer_.setSingleShot(true);
    redrawTimer_.setInterval(1000);
    connect(&redrawTimer_, &QTimer::timeout, this, [this] {
        // A window hidden in the meantime keeps dirty_ set; showEvent draws it once it is shown.
        if (dirty_ && isVisible())
            redraw();
    });
}

void TTrend::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Draws the samples that arrived while the window was hidden.
    if (dirty_)
        redraw();
}

TTrend::~TTrend() = default;

void TTrend::buildChart() {
    chart_ = new QChart();
    chart_->legend()->setAlignment(Qt::AlignRight);
    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setFormat("HH:mm:ss");
    timeAxis_->setTitleText("Time");
    temperatureAxis_ = new QValueAxis(chart_);
    temperatureAxis_->setTitleText("Temperature");
    outputAxis_ = new QValueAxis(chart_);
    outputAxis_->setTitleText("Output %");
    outputAxis_->setRange(0, 100);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(temperatureAxis_, Qt::AlignLeft);
    chart_->addAxis(outputAxis_, Qt::AlignRight);
    // Each channel and quantity starts with one hidden series; drawLine adds more when a line has
    // more pieces.
    for (int c = 0; c < modbus::kMaxChannels; ++c) {
        for (int q = 0; q < kQuantities; ++q)
            addLine(c, q);
    }
    connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, [this] { timeRangeChanged(); });
    // A wider or narrower plot has other columns: drawn again with the next redraw.
    connect(chart_, &QChart::plotAreaChanged, this, [this] {
        // Only a new column count changes the reduction, so a resize with the same count draws
        // nothing.
        if (plotColumns() == drawnColumns_)
            return;
        dirty_ = true;
        if (isVisible() && !redrawTimer_.isActive())
            redrawTimer_.start();
    });
    chartView_ = new QChartView(chart_, this);
    chartView_->setObjectName("TrendChart");
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setRubberBand(QChartView::HorizontalRubberBand);
    // The filter turns wheel events over the chart into time zooms; see eventFilter.
    chartView_->viewport()->installEventFilter(this);
}

QLineSeries* TTrend::addLine(int channel, int quantity) {
    auto* line = new QLineSeries(chart_);
    // Every piece of a line gets the same name and pen, so its pieces look like one line with
    // gaps.
    line->setName(quantity == 0 ? QString("CH%1").arg(channel + 1)
                                : QString("CH%1 %2").arg(channel + 1).arg(kQuantityNames[quantity]));
    QPen pen(kChannelColours[channel]);
    pen.setWidthF(quantity == 0 ? 2.0 : 1.0);
    pen.setStyle(quantity == 1 ? Qt::DashLine : quantity >= 2 ? Qt::DotLine : Qt::SolidLine);
    line->setPen(pen);
    chart_->addSeries(line);
    line->attachAxis(timeAxis_);
    line->attachAxis(quantity >= 2 ? outputAxis_ : temperatureAxis_);
    // Hidden until drawLine gives it points.
    line->setVisible(false);
    series_[channel][quantity].push_back(line);
    return line;
}

QHBoxLayout* TTrend::buildChannelRow() {
    auto* channels = new QHBoxLayout();
    for (int c = 0; c < modbus::kMaxChannels; ++c) {
        auto* box = new QCheckBox(QString("CH%1").arg(c + 1), this);
        box->setObjectName(QString("TrendCh%1").arg(c + 1));
        box->setChecked(true);
        // Hidden until showChannels learns how many channels the source has.
        box->setVisible(false);
        // A toggle redraws at once instead of waiting for the timer.
        connect(box, &QCheckBox::toggled, this, [this] { redraw(); });
        channels->addWidget(box);
        channelBoxes_[c] = box;
    }
    outputsBox_ = new QCheckBox("Outputs", this);
    outputsBox_->setObjectName("TrendOutputs");
    outputsBox_->setChecked(true);
    connect(outputsBox_, &QCheckBox::toggled, this, [this] { redraw(); });
    channels->addWidget(outputsBox_);
    channels->addSpacing(12);
    // A log's path takes the rest of the row and gives way when long: it never widens the window.
    sourceLabel_ = new device::FittingLabel(this);
    sourceLabel_->setObjectName("TrendSource");
    sourceLabel_->setAlignment(Qt::AlignRight);
    sourceLabel_->setText("Live");
    channels->addWidget(sourceLabel_, 1);
    return channels;
}

QHBoxLayout* TTrend::buildViewRow() {
    auto* view = new QHBoxLayout();
    view->addWidget(new QLabel("Span", this));
    spanBox_ = new QComboBox(this);
    spanBox_->setObjectName("TrendSpan");
    for (const TrendSpan& item : kTrendSpans)
        spanBox_->addItem(item.text);
    connect(spanBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The signal gives -1 when the box has no current item.
        if (index >= 0)
            setSpan(kTrendSpans[index].span);
    });
    view->addWidget(spanBox_);
    followBt_ = new device::EnterButton("Pause", this);
    followBt_->setObjectName("TrendFollowBt");
    followBt_->setCheckable(true);
    // Checked means paused.
    connect(followBt_, &QPushButton::toggled, this, [this](bool paused) { setFollowing(!paused); });
    view->addWidget(followBt_);
    auto* resetBt = new device::EnterButton("Reset zoom", this);
    resetBt->setObjectName("TrendResetZoomBt");
    connect(resetBt, &QPushButton::clicked, this, [this] { resetZoom(); });
    view->addWidget(resetBt);
    liveBt_ = new device::EnterButton("Live", this);
    liveBt_->setObjectName("TrendLiveBt");
    // Enabled only while a log is shown; openLog enables it and showLive disables it.
    liveBt_->setEnabled(false);
    connect(liveBt_, &QPushButton::clicked, this, [this] { showLive(); });
    view->addWidget(liveBt_);
    auto* styles = new device::FittingLabel(this);
    styles->setObjectName("TrendLineStyles");
    styles->setText("PV solid, SV dashed, outputs dotted (right axis)");
    view->addSpacing(12);
    view->addWidget(styles, 1);
    return view;
}

// The log's controls have a row of their own with its state, so the window stays narrow.
// Save PNG ends the view row but is made here, so it follows Open log in the tab order.
QHBoxLayout* TTrend::buildLogRow(QHBoxLayout* view) {
    auto* logRow = new QHBoxLayout();
    auto* openBt = new device::EnterButton("Open log...", this);
    openBt->setObjectName("TrendOpenLogBt");
    connect(openBt, &QPushButton::clicked, this, [this] { OpenLogBtClick(); });
    logRow->addWidget(openBt);
    auto* pngBt = new device::EnterButton("Save PNG...", this);
    pngBt->setObjectName("TrendSavePngBt");
    connect(pngBt, &QPushButton::clicked, this, [this] { SavePngBtClick(); });
    view->addWidget(pngBt);
    rotationBox_ = new QComboBox(this);
    rotationBox_->setObjectName("TrendRotation");
    for (const RotationItem& item : kRotations)
        rotationBox_->addItem(item.text);
    logRow->addWidget(rotationBox_);
    logBt_ = new device::EnterButton("Log to CSV...", this);
    logBt_->setObjectName("TrendLogBt");
    connect(logBt_, &QPushButton::clicked, this, [this] { LogBtClick(); });
    logRow->addWidget(logBt_);

    logStatus_ = new device::FittingLabel(this);
    logStatus_->setObjectName("TrendLogStatus");
    logStatus_->setText("Not logging");
    logRow->addWidget(logStatus_, 1);
    return logRow;
}

void TTrend::buildControls() {
    QHBoxLayout* channels = buildChannelRow();
    QHBoxLayout* view = buildViewRow();
    QHBoxLayout* logRow = buildLogRow(view);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(channels);
    layout->addWidget(chartView_, 1);
    layout->addLayout(view);
    layout->addLayout(logRow);
}

void TTrend::takeSample(const ScanSample& sample) {
    if (sample.station != liveStation_) {
        // Each controller's values are a series of their own: another one's never continue its lines.
        for (ChannelHistory& channel : live_)
            for (DecimatingSeries& line : channel.lines)
                line.clear();
        // A fresh GapFinder learns the new controller's pace; its first row never counts as a gap,
        // and the lines were just cleared.
        liveGaps_ = GapFinder{};
        liveStation_ = sample.station;
        setWindowTitle(QString("Trend: station %1").arg(liveStation_));
        if (!showingLog_)
            sourceLabel_->setText(liveSource());
    }
    const TrendRow row = valuesOf(sample);
    // firstOfLink forces a break, so no line joins values across a reconnection.
    addRow(live_, liveGaps_, row, sample.firstOfLink);
    lastLiveTime_ = millisOf(row.time);
    liveChannels_ = static_cast<int>(row.channels.size());
    // The channel boxes follow the live source only while no log is shown; showLive restores them.
    if (liveChannels_ != channelCount_ && !showingLog_)
        showChannels(liveChannels_);
    // A shown log is not redrawn for live samples.
    dirty_ = !showingLog_;
    if (dirty_ && isVisible() && !redrawTimer_.isActive())
        redrawTimer_.start();
    if (log_ == nullptr)
        return;
    // A failed write stops the log and reports it; the status then tells the rows written before.
    if (const std::optional<std::string> error = log_->write(sample)) {
        stopLogWith(error);
        return;
    }
    lastLogFiles_ = log_->files();
    // No file listed means CsvLog has written no row yet.
    logStatus_->setText(lastLogFiles_.empty()
                            ? "Logging to " + QString::fromStdString(log_->chosen().string()) +
                                  ": the first rows wait for the controller's unit setting"
                            : "Logging to " + QString::fromStdString(lastLogFiles_.back().string()));
}

// Used for both live samples and log reading, so both break their lines by the same rules.
void TTrend::addRow(Histories& histories, GapFinder& gaps, const TrendRow& row, bool firstOfLink) {
    const double time = millisOf(row.time);
    // gapBefore is called once per row, not once per channel, so each source's GapFinder sees the
    // row pace.
    const bool gap = gaps.gapBefore(row.time, firstOfLink);
    // Channels past the size of histories are ignored.
    for (std::size_t c = 0; c < row.channels.size() && c < histories.size(); ++c) {
        const ChannelValues& v = row.channels[c];
        auto& lines = histories[c].lines;
        // A gap breaks all four lines of the channel before the new points are added, so the first
        // point after the pause starts new pieces.
        if (gap) {
            for (DecimatingSeries& line : lines)
                line.breakLine();
        }
        // A present value that is an error code is no temperature: its line breaks there.
        if (v.pv)
            lines[0].add({time, *v.pv});
        else
            lines[0].breakLine();
        // SV and the outputs have no error case, so they get a point for every row.
        lines[1].add({time, v.sv});
        lines[2].add({time, v.out1});
        lines[3].add({time, v.out2});
    }
}

void TTrend::showChannels(int count) {
    // Clamped so that the checkbox loops and redraw never index past kMaxChannels.
    channelCount_ = std::clamp(count, 0, modbus::kMaxChannels);
    for (int c = 0; c < modbus::kMaxChannels; ++c)
        channelBoxes_[c]->setVisible(c < channelCount_);
}

int TTrend::plotColumns() const {
    // Before the chart's first layout its plot has no width yet: the screen's is the most it gets.
    const QRectF plot = chart_->plotArea();
    const double width = plot.width() > 0 ? plot.width() : screen()->size().width();
    // Device pixels, so a high-DPI screen gets one column per physical pixel: 800 logical pixels
    // at ratio 1.5 give 1200 columns.
    return std::max(1, static_cast<int>(std::ceil(width * chartView_->devicePixelRatioF())));
}

TrendLine TTrend::visibleLine(const DecimatingSeries& history, PixelColumns columns) {
    // history.visit hands over only the points in range and one either side, so the reduction's
    // cost follows the range, not the whole history.
    PixelReduction reduction(columns);
    history.visit(columns.from, columns.to,
                  [&](const TrendPoint& point, bool afterBreak) { reduction.add(point, afterBreak); });
    TrendLine line = reduction.take();
    // Pieces joined over a narrow gap are reduced again as one.
    return joinNarrowestGaps(line) ? reduceToColumns(line, columns) : line;
}

void TTrend::redraw() {
    dirty_ = false;
    // The loaded log's histories while one is shown, else the live ones.
    const Histories& histories = showingLog_ ? loaded_ : live_;
    const bool following = !followBt_->isChecked();
    // When moving, the range is worked out from the newest live sample; otherwise the axis keeps
    // the range that zoom, Reset zoom or an earlier redraw set.
    const bool moving = !zoomed_ && !showingLog_ && following;
    double from = static_cast<double>(timeAxis_->min().toMSecsSinceEpoch());
    double to = static_cast<double>(timeAxis_->max().toMSecsSinceEpoch());
    if (moving) {
        // With no live time above zero yet, the window ends at the current clock.
        to = lastLiveTime_ > 0 ? lastLiveTime_ : static_cast<double>(QDateTime::currentMSecsSinceEpoch());
        // span_ is in seconds: a 600 s span ending at 1,000,000 ms starts at 400,000 ms.
        from = to - static_cast<double>(span_.count()) * kMillisPerSecond;
    }
    // Recorded so that plotAreaChanged can tell whether a resize changes the columns.
    drawnColumns_ = plotColumns();
    const PixelColumns columns{from, to, drawnColumns_};
    std::array<std::array<std::optional<TrendLine>, kQuantities>, modbus::kMaxChannels> lines;
    // Starting inverted, low <= high later means at least one temperature point is drawn.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (int c = 0; c < modbus::kMaxChannels; ++c) {
        const bool channelShown = c < channelCount_ && channelBoxes_[c]->isChecked();
        for (int q = 0; q < kQuantities; ++q) {
            // A hidden channel or output leaves its optional empty, and drawLine then hides every
            // piece of that line.
            if (!channelShown || (q >= 2 && !outputsBox_->isChecked()))
                continue;
            lines[c][q] = visibleLine(histories[c].lines[q], columns);
            // Only PV and SV set the temperature axis; the outputs keep their fixed 0 to 100 axis.
            if (q >= 2)
                continue;
            for (const TrendPoint& point : lines[c][q]->points) {
                low = std::min(low, point.value);
                high = std::max(high, point.value);
            }
        }
    }
    // The lines are emptied before the axes move, so a new range rebuilds no line of the old points
    // and each line is built once, of its new points.
    for (const auto& channel : series_) {
        for (const auto& line : channel) {
            for (QLineSeries* piece : line) {
                if (piece->count() > 0)
                    piece->clear();
            }
        }
    }
    // setTimeRange sets settingRange_, so this move does not mark the view as zoomed.
    if (moving)
        setTimeRange(from, to);
    if (low <= high) {
        // Adds 5 % of the value span on each side, at least 1: values from 20 to 80 get a margin
        // of 3, a range of 17 to 83 before nice numbers.
        const double margin = std::max(1.0, (high - low) * 0.05);
        temperatureAxis_->setRange(std::floor(low - margin), std::ceil(high + margin));
        temperatureAxis_->applyNiceNumbers();
    }
    for (int c = 0; c < modbus::kMaxChannels; ++c) {
        for (int q = 0; q < kQuantities; ++q)
            drawLine(c, q, lines[c][q]);
    }
}

void TTrend::drawLine(int channel, int quantity, const std::optional<TrendLine>& line) {
    std::vector<QLineSeries*>& pieces = series_[channel][quantity];
    // Holds the index of each piece's first point: 0, then every break.
    std::vector<std::size_t> starts;
    if (line) {
        starts.push_back(0);
        starts.insert(starts.end(), line->breaks.begin(), line->breaks.end());
    }
    // Series are never removed: a line that once had more pieces keeps the extra ones hidden.
    while (pieces.size() < starts.size())
        addLine(channel, quantity);
    // The latest piece in the first series, the earlier ones after it.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        QLineSeries* piece = pieces[k];
        // Visible only when the line is shown, and only for as many series as it has pieces.
        piece->setVisible(line && (k == 0 || k < starts.size()));
        if (k >= starts.size())
            continue;
        // Pieces fill from the last: with breaks at 5 and 9 (starts 0, 5, 9), series 0 draws
        // points 9 to the end, series 1 points 5 to 8, and series 2 points 0 to 4.
        const std::size_t n = starts.size() - 1 - k;
        const std::size_t pieceEnd = n + 1 < starts.size() ? starts[n + 1] : line->points.size();
        QList<QPointF> visible;
        visible.reserve(static_cast<qsizetype>(pieceEnd - starts[n]));
        for (std::size_t p = starts[n]; p < pieceEnd; ++p)
            visible.append(QPointF(line->points[p].time, line->points[p].value));
        // replace swaps in all the points in one call.
        piece->replace(visible);
    }
    // The legend names each channel once, by its colour; the line styles are explained below.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        for (QLegendMarker* marker : chart_->legend()->markers(pieces[k]))
            marker->setVisible(line && quantity == 0 && k == 0);
    }
}

void TTrend::setTimeRange(double from, double to) {
    // settingRange_ lets timeRangeChanged tell this program's own moves from a drag or the wheel.
    settingRange_ = true;
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));
    settingRange_ = false;
    const double span = to - from;
    // Spans longer than a day show the date as well.
    timeAxis_->setFormat(span > 86400.0 * kMillisPerSecond ? "dd.MM HH:mm" : "HH:mm:ss");
}

void TTrend::timeRangeChanged() {
    // A dragged band or the wheel: the view stays where the user put it until Reset zoom.
    if (settingRange_)
        return;
    zoomed_ = true;
    // Only marked dirty; a later redraw draws the points of the new range.
    dirty_ = true;
}

void TTrend::setSpan(std::chrono::seconds span) {
    // The box shows the span drawn, however it was chosen; its own change comes back here.
    if (const std::optional<std::size_t> index = trendSpanIndex(span)) {
        const QSignalBlocker quiet(spanBox_);
        spanBox_->setCurrentIndex(static_cast<int>(*index));
    }
    span_ = span;
    // Choosing a span leaves zoom, so a following live view moves with the newest data again.
    zoomed_ = false;
    redraw();
}

void TTrend::setFollowing(bool following) {
    // If the button is out of step, setting it emits toggled, which calls back here once more, now
    // in step.
    if (followBt_->isChecked() == following)
        followBt_->setChecked(!following);
    followBt_->setText(following ? "Pause" : "Follow");
    if (following)
        zoomed_ = false;
    redraw();
}

void TTrend::zoomTime(double factor) {
    const double from = static_cast<double>(timeAxis_->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(timeAxis_->max().toMSecsSinceEpoch());
    const double middle = (from + to) / 2;
    // At least one second each side: 0.8 on a 10 s view gives half 4000 ms, an 8 s view around the
    // same middle.
    const double half = std::max((to - from) * factor / 2, kMillisPerSecond);
    // Set here, since setTimeRange's own change does not reach timeRangeChanged.
    zoomed_ = true;
    setTimeRange(middle - half, middle + half);
    redraw();
}

void TTrend::resetZoom() {
    zoomed_ = false;
    // For live data, redraw sets the range itself while following; when paused, the axis stays
    // where it is.
    if (showingLog_) {
        double from = std::numeric_limits<double>::max(), to = std::numeric_limits<double>::lowest();
        for (const ChannelHistory& channel : loaded_) {
            // The SV line is used because every row gives it a point, while error codes leave gaps
            // in PV.
            if (const auto span = channel.lines[1].timeSpan()) {
                from = std::min(from, span->first);
                to = std::max(to, span->second);
            }
        }
        if (from <= to)
            setTimeRange(from, std::max(to, from + kMillisPerSecond));
    }
    redraw();
}

bool TTrend::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chartView_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Wheel up narrows the view to 80 % and down widens it by 25 %, so one step each way
        // returns to the same span.
        zoomTime(wheel->angleDelta().y() > 0 ? 0.8 : 1.25);
        // Returning true keeps the wheel event from reaching the chart view.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TTrend::startLog(const std::filesystem::path& file, RotationRule rule) {
    // Any running log is finished first, so at most one CsvLog is open.
    stopLog();
    log_ = std::make_unique<CsvLog>(file, rule);
    lastLogFiles_.clear();
    logBt_->setText("Stop log");
    logStatus_->setText("Logging to " + QString::fromStdString(file.string()) + " from the next scan cycle");
}

void TTrend::stopLog() {
    if (log_ != nullptr)
        stopLogWith(log_->finish());
}

void TTrend::stopLogWith(const std::optional<std::string>& error) {
    // The files and the row text come from log_, so they are read before it is reset; log_ must be
    // set on entry.
    lastLogFiles_ = log_->files();
    const QString rows = rowsWritten(*log_);
    log_.reset();
    logBt_->setText("Log to CSV...");
    if (error) {
        const QString text = QString::fromStdString(*error) + "; " + rows;
        logStatus_->setText(text);
        warn(text);
        return;
    }
    logStatus_->setText("Log stopped: " + rows);
}

void TTrend::LogBtClick() {
    if (log_ != nullptr) {
        stopLog();
        return;
    }
    const QString file = files::chooseSaveFile(this, "Log to CSV", "trend.csv", "CSV files (*.csv)", "csv");
    if (!file.isEmpty())
        startLog(file.toStdString(), kRotations[std::max(0, rotationBox_->currentIndex())].rule);
}

std::optional<std::string> TTrend::openLog(const std::filesystem::path& file) {
    // Read into a fresh history and GapFinder, so a failed read leaves the shown log and the live
    // data as they were; breaks come only from the row times.
    Histories read;
    GapFinder gaps;
    const LogReadResult result =
        readCsvLog(file, [&](const TrendRow& row) { addRow(read, gaps, row, false); });
    if (result.error) {
        warn(QString::fromStdString(*result.error));
        return result.error;
    }
    if (result.warning)
        warn(QString::fromStdString(*result.warning));
    loaded_ = std::move(read);
    showingLog_ = true;
    liveBt_->setEnabled(true);
    showChannels(result.columns.channels);
    sourceLabel_->setText(
        QString("%1 (%2 rows)").arg(QString::fromStdString(file.string())).arg(result.rows));
    // resetZoom fits the time axis to the log's rows and redraws.
    resetZoom();
    return std::nullopt;
}

void TTrend::showLive() {
    showingLog_ = false;
    liveBt_->setEnabled(false);
    sourceLabel_->setText(liveSource());
    showChannels(liveChannels_);
    // resetZoom clears zoomed_, so the live view follows the newest sample again unless paused.
    resetZoom();
}

QString TTrend::liveSource() const {
    return liveStation_ == 0 ? QString("Live") : QString("Live: station %1").arg(liveStation_);
}

void TTrend::OpenLogBtClick() {
    const QString file =
        QFileDialog::getOpenFileName(this, "Open log", QString(), "CSV files (*.csv);;All files (*)");
    // openLog has already shown any error.
    if (!file.isEmpty())
        openLog(file.toStdString());
}

files::WriteFailure TTrend::savePng(const QString& file) {
    // Grabs the chart view as shown on screen, axes and legend included.
    return files::writePngFile(chartView_->grab().toImage(), file.toStdString());
}

void TTrend::SavePngBtClick() {
    const QString file =
        files::chooseSaveFile(this, "Save chart", "trend.png", "PNG pictures (*.png)", "png");
    if (file.isEmpty())
        return;
    if (const files::WriteFailure failure = savePng(file))
        warn("Cannot write the picture " + file + ": " + QString::fromStdString(*failure));
}

void TTrend::warn(const QString& text) {
    // Not modal to the program: the scan and the log go on while the box is open.
    auto* box = new QMessageBox(QMessageBox::Warning, "Trend", text, QMessageBox::Ok, this);
    // Deletes itself on close, since no pointer to it is kept.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("TrendWarning");
    box->open();
}

QLineSeries* TTrend::series(int channel, Quantity quantity) const {
    if (channel < 1 || channel > modbus::kMaxChannels)
        return nullptr;
    // Channels count from 1; front() is the series that holds the latest piece.
    return series_[channel - 1][static_cast<int>(quantity)].front();
}

std::vector<QLineSeries*> TTrend::pieces(int channel, Quantity quantity) const {
    std::vector<QLineSeries*> drawn;
    if (channel < 1 || channel > modbus::kMaxChannels)
        return drawn;
    for (QLineSeries* piece : series_[channel - 1][static_cast<int>(quantity)]) {
        if (piece->isVisible() && piece->count() > 0)
            drawn.insert(drawn.begin(), piece);
    }
    return drawn;
}

} // namespace qlx8::trend
