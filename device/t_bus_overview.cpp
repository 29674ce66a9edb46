/*
 * A Qt window listing the controllers known on the main window's port: one table row each, with
 * address, editable name, a painted cell per channel and a link-health text. attach must come
 * first; it loads the saved list from a folder and makes the BusOverview that polls those stations
 * and calls back to remember the selected one and repaint. Most other members return while
 * overview_ is null. followMainWindow and loadRows rebuild the rows when the port or selected
 * address changes, and showRows copies the overview's rows into table items. Every change to the
 * list is saved at once. showing_ is set while the code itself writes the table or share box, so
 * the change signals that raises are ignored.
 */
#include "device/t_bus_overview.h"

#include "device/display_colours.h"
#include "device/escape_closes.h"
#include "device/form_widgets.h"
#include "device/value_format.h"
#include "device/window_room.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace qlx8::device {

namespace {

// What a channel cell holds: its values as the main window shows them, its lamps and whether it
// is current. A cell without a present value shows nothing (no reading, or no such channel).
enum Role : int {
    // Roles start at Qt::UserRole so they do not clash with Qt's own item roles.
    PresentValueRole = Qt::UserRole,
    SetValueRole,
    LampsRole,
    CurrentRole,
};

struct Lamp {
    int bit;
    Rgb colour;
};
// Output 1 and 2 above, alarm 1 and 2 below, as bits of LampsRole.
constexpr int kOutput1 = 1, kOutput2 = 2, kAlarm1 = 4, kAlarm2 = 8, kHasAlarm2 = 16;
// The index gives a lamp's place: column i % 2, row i / 2, so output lamps sit above alarm lamps.
constexpr std::array<Lamp, 4> kLamps{{
    {kOutput1, kOutputLamp},
    {kOutput2, kOutputLamp},
    {kAlarm1, kAlarmLamp},
    {kAlarm2, kAlarmLamp},
}};
constexpr Rgb kUnlitLamp = rgb(0x303030);

// The side of a lamp: four of them sit two by two beside the values.
int lampSide(const QFontMetrics& metrics) {
    // Two thirds of a line's height, at least 4 pixels; for example, a 15-pixel line gives 10.
    return std::max(4, metrics.height() * 2 / 3);
}
constexpr int kLampGaps = 4; // before, between and after the two columns of lamps

// A value that is not current is drawn in faded colours.
QColor qColour(Rgb c, bool current) {
    const Rgb shown = current ? c : fadedColour(c);
    return QColor(shown.r, shown.g, shown.b);
}

// kHasAlarm2 says alarm 2 exists at all, so the painter can leave its lamp out instead of showing
// it unlit. For example, output 1 and alarm 1 on, with alarm 2 present but off, gives 1 | 4 | 16 =
// 21.
int lampsOf(std::uint16_t bits, bool hasAlarm2) {
    return (hasStatusBit(bits, StatusBit::Output1On) ? kOutput1 : 0) |
           (hasStatusBit(bits, StatusBit::Output2On) ? kOutput2 : 0) |
           (hasStatusBit(bits, StatusBit::Alarm1) ? kAlarm1 : 0) |
           (hasAlarm2 ? kHasAlarm2 | (hasStatusBit(bits, StatusBit::Alarm2) ? kAlarm2 : 0) : 0);
}

QString lampWords(int lamps) {
    QStringList lit;
    for (const auto& [bit, word] : {std::pair{kOutput1, "output 1"}, std::pair{kOutput2, "output 2"},
                                    std::pair{kAlarm1, "alarm 1"}, std::pair{kAlarm2, "alarm 2"}})
        if ((lamps & bit) != 0)
            lit << word;
    // For example, 21 reads "output 1, alarm 1 on"; kHasAlarm2 adds no word.
    return lit.isEmpty() ? QStringLiteral("no output or alarm on") : lit.join(", ") + " on";
}

// Draws `text` right-aligned in `box`, in a smaller font where it is too wide (an error text such as
// "CHANNEL DISABLE"), elided only when even that is too wide.
void drawFitted(QPainter* painter, const QRect& box, const QString& text, QFont font) {
    // The pixel size shrinks one step at a time down to 7, and only then is the text elided.
    constexpr int kSmallestPixels = 7;
    int pixels = QFontInfo(font).pixelSize();
    while (QFontMetrics(font).horizontalAdvance(text) > box.width() && pixels > kSmallestPixels)
        font.setPixelSize(--pixels);
    painter->setFont(font);
    painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

// Paints a channel cell as the main window's status panel shows a channel: the present value in
// green over the set value in yellow on black, and the output and alarm lamps beside them.
class ChannelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The base paint draws the background and selection; a cell without a present value stays
        // at that.
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant presentValue = index.data(PresentValueRole);
        if (!presentValue.isValid())
            return;
        const bool current = index.data(CurrentRole).toBool();
        const int lamps = index.data(LampsRole).toInt();
        const QRect inner = option.rect.adjusted(2, 2, -2, -2);
        const int side = lampSide(option.fontMetrics);
        // The values box leaves room on the right for two lamp columns and their gaps.
        const QRect values = inner.adjusted(0, 0, -(2 * side + kLampGaps), 0);
        painter->save();
        painter->fillRect(values, qColour(kBlack, current));
        // The present value takes the top half and the set value the bottom; an odd height gives
        // the extra pixel to the bottom.
        const int half = values.height() / 2;
        const QRect top(values.left() + 2, values.top(), values.width() - 4, half);
        const QRect bottom(values.left() + 2, values.top() + half, values.width() - 4,
                           values.height() - half);
        painter->setPen(qColour(kPresentValueText, current));
        drawFitted(painter, top, presentValue.toString(), option.font);
        painter->setPen(qColour(kSetValueText, current));
        drawFitted(painter, bottom, index.data(SetValueRole).toString(), option.font);
        for (std::size_t i = 0; i < kLamps.size(); ++i) {
            // With no alarm 2, its place is left empty.
            if (kLamps[i].bit == kAlarm2 && (lamps & kHasAlarm2) == 0)
                continue;
            // With side 10, lamp 1 sits 11 pixels right of lamp 0 and lamps 2 and 3 sit 11 pixels
            // lower. The top row starts one side above the centre, so the block is centred.
            const QRect lamp(values.right() + 3 + static_cast<int>(i % 2) * (side + 1),
                             inner.center().y() - side + static_cast<int>(i / 2) * (side + 1), side, side);
            painter->fillRect(lamp,
                              qColour((lamps & kLamps[i].bit) != 0 ? kLamps[i].colour : kUnlitLamp, current));
        }
        painter->restore();
    }
};

// Two lines: the answers and the polls that failed, then how fast the last answer came.
QString healthText(const StationHealth& health) {
    // For example, 120 answers, 3 time-outs, no refusals and an 18 ms turnaround give "120 ok, 3
    // lost" over "answers in 18 ms".
    QString text = QString("%1 ok, %2 lost").arg(health.answers).arg(health.timeouts);
    if (health.refusals > 0)
        text += QString(", %1 refused").arg(health.refusals);
    if (health.turnaround)
        text += QString("\nanswers in %1 ms").arg(health.turnaround->count());
    return text;
}

// Items are made on demand as enabled and selectable only; showRow makes the Name item editable.
QTableWidgetItem* itemAt(QTableWidget& table, int r, int column) {
    QTableWidgetItem* item = table.item(r, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table.setItem(r, column, item);
    }
    return item;
}

} // namespace

// The column enum ends at LinkHealth, so the table has LinkHealth + 1 columns.
TBusOverview::TBusOverview(QWidget* parent)
    : QWidget(parent, Qt::Window), table_(new QTableWidget(0, LinkHealth + 1, this)),
      addressBox_(new FocusWheelBox<QSpinBox>(this)), shareBox_(new FocusWheelBox<QSpinBox>(this)),
      problem_(new FittingLabel(this)) {
    setObjectName("BusOverview");
    setWindowTitle("Bus overview");
    closeOnEscape(this);
    table_->setObjectName("BusTable");
    addressBox_->setObjectName("BusAddress");
    shareBox_->setObjectName("BusShare");
    problem_->setObjectName("BusProblem");

    QStringList headings{"Addr", "Name"};
    for (int n = 1; n <= kMaxChannels; ++n)
        headings << QString("CH%1").arg(n);
    headings << "Link";
    table_->setHorizontalHeaderLabels(headings);
    table_->setItemDelegate(new ChannelDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    table_->setWordWrap(false);
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row holds two text lines, present value over set value, plus 6 pixels.
    table_->verticalHeader()->setDefaultSectionSize(2 * table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    const int digit = table_->fontMetrics().horizontalAdvance('0');
    table_->setColumnWidth(Address, 5 * digit);
    table_->setColumnWidth(Name, 14 * digit);
    // "-1999.9" beside the lamps.
    for (int n = 0; n < kMaxChannels; ++n)
        table_->setColumnWidth(FirstChannel + n,
                               7 * digit + 2 * lampSide(table_->fontMetrics()) + kLampGaps + 8);
    table_->setColumnWidth(LinkHealth, 15 * digit);

    // The range of Modbus station addresses.
    addressBox_->setRange(1, 247);
    addressBox_->setToolTip("Address of a controller to add");
    shareBox_->setRange(kMinSharePercent, kMaxSharePercent);
    shareBox_->setSuffix(" %");
    shareBox_->setToolTip("How much of the line polling these controllers may take from the selected one");
    auto* add = new EnterButton("Add", this);
    add->setObjectName("BusAddBt");
    auto* remove = new EnterButton("Remove", this);
    remove->setObjectName("BusRemoveBt");
    remove->setToolTip("Remove the selected controller from the overview (Del)");

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel("Address", this));
    bar->addWidget(addressBox_);
    bar->addWidget(add);
    bar->addWidget(remove);
    bar->addSpacing(16);
    bar->addWidget(new QLabel("Share of the line", this));
    bar->addWidget(shareBox_);
    bar->addWidget(problem_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(table_, 1);
    setTabOrder(addressBox_, add);
    setTabOrder(add, remove);
    setTabOrder(remove, shareBox_);
    setTabOrder(shareBox_, table_);

    // The window starts wide enough for every column as set, plus frames and layout margins, at
    // 360 pixels high. keepInRoom then applies to that size.
    int width = 4 * table_->frameWidth();
    for (int column = 0; column <= LinkHealth; ++column)
        width += table_->columnWidth(column);
    resize(width + layout->contentsMargins().left() + layout->contentsMargins().right(), 360);
    keepInRoom(*this);

    connect(add, &EnterButton::clicked, this, [this] { addStation(); });
    connect(remove, &EnterButton::clicked, this, [this] { removeStation(); });
    connect(shareBox_, &QSpinBox::valueChanged, this, [this](int percent) {
        // Ignored while the code sets the box itself, and before attach, when there is no link to
        // share.
        if (showing_ || link_ == nullptr)
            return;
        stations_.setSharePercent(percent);
        // The share is kept in percent and the link takes a fraction: 25 % gives 0.25.
        link_->backgroundShare.setShare(stations_.sharePercent() / 100.0);
        save();
    });
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { nameEdited(item); });
    connect(table_, &QTableWidget::cellDoubleClicked, this,
            [this](int r, int column) { rowChosen(r, column); });
}

void TBusOverview::attach(modbus::LinkState& link, std::filesystem::path folder, BusOverviewHooks hooks) {
    link_ = &link;
    folder_ = std::move(folder);
    hooks_ = std::move(hooks);
    stations_ = BusStations::load(folder_);
    // On each update from the overview, the selected controller is remembered first and then the
    // rows are repainted.
    overview_ = std::make_unique<BusOverview>(link, [this] {
        rememberSelected();
        showRows();
    });
    link.backgroundShare.setShare(stations_.sharePercent() / 100.0);
    // showing_ keeps the saved share from being saved again as if typed.
    showing_ = true;
    shareBox_->setValue(stations_.sharePercent());
    showing_ = false;
    QStringList problems;
    for (const std::string& problem : stations_.problems())
        problems << QString::fromStdString(problem);
    // File problems are kept so save() can show them again after a save that succeeds.
    fileProblems_ = problems.join("; ");
    problem_->setText(fileProblems_);
    followMainWindow();
}

QString TBusOverview::problem() const {
    return problem_->text();
}

void TBusOverview::takeFound(const std::vector<FoundStation>& found) {
    if (overview_ == nullptr)
        return;
    // Saved and reloaded only when the found stations changed the list.
    if (stations_.takeFound(hooks_.port(), found)) {
        save();
        loadRows();
    }
}

void TBusOverview::followMainWindow() {
    if (overview_ == nullptr)
        return;
    const std::string port = hooks_.port();
    const int selected = hooks_.selectedStation();
    if (port != port_) {
        // Another line: nothing of the last one's rows stays, not even as an old value.
        port_ = port;
        selected_ = selected;
        overview_->setStations({});
        loadRows();
    } else if (selected != selected_) {
        selected_ = selected;
        loadRows();
    }
    // follow and showRows run on every call, even when nothing changed.
    overview_->follow();
    showRows();
}

// The port's known controllers, and the selected one among them whether known or not.
void TBusOverview::loadRows() {
    std::vector<KnownStation> known = stations_.stationsOf(port_);
    // An unknown selected address is added with an empty name and the list is sorted again; for
    // example, known 3 and 7 with 5 selected gives 3, 5, 7.
    if (std::ranges::find(known, selected_, &KnownStation::address) == known.end()) {
        known.push_back({selected_, {}});
        std::ranges::sort(known, {}, &KnownStation::address);
    }
    std::vector<int> addresses;
    names_.clear();
    for (const KnownStation& station : known) {
        addresses.push_back(station.address);
        names_.push_back(station.name);
    }
    // showing_ keeps any item signals raised while resizing from counting as name edits.
    showing_ = true;
    table_->setRowCount(static_cast<int>(addresses.size()));
    showing_ = false;
    // names_ is filled in the same address order; showRow indexes it by row.
    overview_->setStations(addresses);
    showRows();
}

// The selected controller is kept for the port once it answered the overview, so it stays a row
// when the main window moves to another; an address the Addr box only passed over is not.
void TBusOverview::rememberSelected() {
    const BusRow* selected = overview_->row(selected_);
    // Saved only when the row answered and is current, and add reports it newly listed, so this
    // happens once per address.
    if (selected != nullptr && selected->current && stations_.add(port_, selected_))
        save();
}

void TBusOverview::showRows() {
    // A hidden window is not repainted; showEvent repaints when it opens.
    if (overview_ == nullptr || !isVisible())
        return;
    showing_ = true;
    const std::vector<BusRow>& rows = overview_->rows();
    // Only rows present both in the overview and in the table are written.
    for (int r = 0; r < static_cast<int>(rows.size()) && r < table_->rowCount(); ++r)
        showRow(r, rows[static_cast<std::size_t>(r)]);
    showing_ = false;
}

void TBusOverview::showRow(int r, const BusRow& row) {
    const bool current = row.current;
    // For a row that is not current, the address, name and health are drawn in faded black.
    const QColor text = current ? palette().color(QPalette::Text) : qColour(kBlack, false);
    QTableWidgetItem* address = itemAt(*table_, r, Address);
    address->setText(QString::number(row.address));
    address->setTextAlignment(Qt::AlignCenter);
    QFont font = table_->font();
    font.setBold(selected_ == row.address);
    address->setFont(font);
    address->setToolTip(font.bold() ? "The controller the main window shows"
                                    : "Double-click: show in the main window");
    QTableWidgetItem* name = itemAt(*table_, r, Name);
    const Qt::ItemFlags editable = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    // Name is the only editable column; its flags are set only when they differ.
    if (name->flags() != editable)
        name->setFlags(editable);
    name->setText(QString::fromStdString(names_[static_cast<std::size_t>(r)]));
    name->setToolTip("F2 or double-click: rename");
    for (QTableWidgetItem* item : {address, name})
        item->setForeground(text);

    // Without a reading, channels is 0, so every channel cell is cleared and painted empty.
    const int channels = row.reading ? row.reading->channels : 0;
    for (int n = 0; n < kMaxChannels; ++n) {
        QTableWidgetItem* cell = itemAt(*table_, r, FirstChannel + n);
        if (n >= channels) {
            for (const int role : {PresentValueRole, SetValueRole, LampsRole, CurrentRole})
                cell->setData(role, QVariant());
            cell->setToolTip(QString());
            continue;
        }
        const auto i = static_cast<std::size_t>(n);
        const QString pv = QString::fromStdString(presentValueText(row.reading->presentValues[i]));
        const QString sv = QString::fromStdString(formatValue(row.reading->setValues[i], 1));
        // Four-channel controllers also report alarm 2.
        const int lamps = lampsOf(row.reading->statusBits[i], channels <= kCtAlarmEntries);
        cell->setData(PresentValueRole, pv);
        cell->setData(SetValueRole, sv);
        cell->setData(LampsRole, lamps);
        cell->setData(CurrentRole, current);
        cell->setToolTip(QString("Channel %1: PV %2, SV %3, %4%5")
                             .arg(n + 1)
                             .arg(pv, sv, lampWords(lamps), current ? "" : " (not current)"));
    }
    QTableWidgetItem* health = itemAt(*table_, r, LinkHealth);
    // When the overview is not polling, the health text says so instead of giving counts.
    const QString words = overview_->polling() ? healthText(row.health) : QStringLiteral("not polled");
    health->setText(words);
    // The tooltip puts the two health lines on one, joined by a comma.
    health->setToolTip(QString(words).replace('\n', ", ") +
                       (current ? "" : "; the values shown are not current"));
    health->setForeground(text);
}

void TBusOverview::save() {
    const std::optional<std::string> failure = stations_.save(folder_);
    // A save that succeeds puts back the file problems, replacing messages such as "listed
    // already".
    problem_->setText(failure ? QString::fromStdString(*failure) : fileProblems_);
}

void TBusOverview::addStation() {
    if (overview_ == nullptr)
        return;
    // add reports false for an address already listed; nothing is saved.
    if (!stations_.add(port_, addressBox_->value())) {
        problem_->setText(QString("Controller %1 is listed already").arg(addressBox_->value()));
        return;
    }
    save();
    loadRows();
}

void TBusOverview::removeStation() {
    const int r = table_->currentRow();
    if (overview_ == nullptr || r < 0 || r >= static_cast<int>(overview_->rows().size()))
        return;
    const int address = overview_->rows()[static_cast<std::size_t>(r)].address;
    // The selected controller cannot be removed; loadRows always adds it back as a row.
    if (address == selected_) {
        problem_->setText("The controller the main window shows stays in the overview");
        return;
    }
    stations_.remove(port_, address);
    save();
    loadRows();
}

void TBusOverview::nameEdited(QTableWidgetItem* item) {
    // Changes the code makes itself, and edits outside the Name column, are ignored.
    if (showing_ || item->column() != Name || overview_ == nullptr)
        return;
    const auto r = static_cast<std::size_t>(item->row());
    if (r >= overview_->rows().size())
        return;
    const int address = overview_->rows()[r].address;
    stations_.add(port_, address); // the selected controller is kept once it is named
    stations_.rename(port_, address, item->text().toStdString());
    save();
    loadRows(); // the name as kept
}

void TBusOverview::rowChosen(int r, int column) {
    if (overview_ == nullptr || r < 0 || r >= static_cast<int>(overview_->rows().size()))
        return;
    // A double-click on Name starts renaming. Anywhere else it switches the main window to that
    // address, and followMainWindow then reloads and bolds it.
    if (column == Name) {
        table_->editItem(table_->item(r, Name));
        return;
    }
    hooks_.switchTo(overview_->rows()[static_cast<std::size_t>(r)].address);
    followMainWindow();
}

void TBusOverview::keyPressEvent(QKeyEvent* event) {
    // Delete removes a row only while the table has focus, so Delete still works in the boxes.
    if (event->key() == Qt::Key_Delete && table_->hasFocus()) {
        removeStation();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TBusOverview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (overview_ == nullptr)
        return;
    // The overview is told when the window opens and closes.
    overview_->setOpen(true);
    showRows();
}

void TBusOverview::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (overview_ != nullptr)
        overview_->setOpen(false);
}

} // namespace qlx8::device
