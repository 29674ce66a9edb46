#include "device/form_widgets.h"
#include "device/form_window.h"

#include <QGroupBox>
#include <QPainter>
#include <QStyleFactory>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

using namespace qlx8;

namespace {

// Whether two pictures agree within `tolerance` levels in every channel of every pixel.
bool samePicture(const QImage& a, const QImage& b, int tolerance) {
    if (a.size() != b.size())
        return false;
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                return false;
        }
    }
    return true;
}

// The colour of the picture at (x, y).
QColor colourAt(const QImage& picture, int x, int y) {
    return picture.pixelColor(x, y);
}

// The largest difference, in any channel, between a pixel of the picture and `colour`.
int farthestFrom(const QImage& picture, const QColor& colour) {
    int farthest = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            farthest = std::max({farthest, std::abs(p.red() - colour.red()),
                                 std::abs(p.green() - colour.green()), std::abs(p.blue() - colour.blue())});
        }
    }
    return farthest;
}

// A window-coloured parent, as the forms' group boxes sit on.
struct Backdrop {
    QWidget window;
    Backdrop() {
        window.setAutoFillBackground(true);
        window.resize(260, 140);
    }
};

} // namespace

class FormWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create("Fusion")); }

    // The picture a group box keeps after its second paint shows what Qt's own group box
    // shows (the copy may round a blended edge by one level), and a new title or size is
    // painted anew rather than taken from the old picture.
    void aCachedGroupBoxLooksLikeQtsOwn() {
        Backdrop cachedSide;
        Backdrop plainSide;
        auto* cached = new device::CachedGroupBox("Comm", &cachedSide.window);
        auto* plain = new QGroupBox("Comm", &plainSide.window);
        for (QGroupBox* box : {static_cast<QGroupBox*>(cached), plain})
            box->setGeometry(10, 10, 220, 100);
        const auto agree = [&] {
            const QImage reference = plainSide.window.grab().toImage();
            // The first paint of a look is Qt's own; the second comes from the picture.
            return samePicture(cachedSide.window.grab().toImage(), reference, 0) &&
                   samePicture(cachedSide.window.grab().toImage(), reference, 1);
        };
        QVERIFY(agree());
        for (QGroupBox* box : {static_cast<QGroupBox*>(cached), plain})
            box->setTitle("Temperature unit");
        QVERIFY(agree());
        for (QGroupBox* box : {static_cast<QGroupBox*>(cached), plain})
            box->resize(150, 60);
        QVERIFY(agree());
    }

    // A caption is drawn centred in the font the panel names, as QPainter::drawText draws
    // it: a short value, one that shrinks to fit, and one too long even at the smallest size
    // (cut at the panel's edge).
    void aCaptionPanelDrawsItsCaptionCentredInItsFittingFont() {
        for (const QString caption : {"123.4", "Sensor break error", "A caption far too long for any box"}) {
            QWidget parent;
            auto* panel = new device::CaptionPanel(&parent);
            QFont font = panel->font();
            font.setPixelSize(13);
            panel->setFont(font);
            panel->setGeometry(0, 0, 90, 24);
            panel->setCaption(caption);

            auto* frame = new device::CaptionPanel(&parent);
            frame->setFont(font);
            frame->setGeometry(0, 0, 90, 24);
            QImage reference = frame->grab().toImage();
            {
                QPainter painter(&reference);
                painter.setFont(panel->captionFont());
                painter.setPen(panel->palette().color(QPalette::WindowText));
                painter.drawText(panel->contentsRect(), Qt::AlignCenter, caption);
            }
            QVERIFY2(samePicture(panel->grab().toImage(), reference, 0), qPrintable(caption));
        }
    }

    // A panel keeps its laid-out caption between paints: after each change (a new caption, the
    // same one again, a narrower panel, another font) it looks as a new panel in that state does.
    void aCaptionPanelRepaintsWhatChanged() {
        struct Step {
            QString caption;
            int width;
            int pixels;
        };
        const Step steps[] = {{"123.4", 90, 13},
                              {"123.5", 90, 13},
                              {"123.5", 90, 13},
                              {"Sensor break error", 90, 13},
                              {"Sensor break error", 60, 13},
                              {"Sensor break error", 60, 10},
                              {"", 60, 10},
                              {"7.0", 60, 10}};
        QWidget parent;
        auto* panel = new device::CaptionPanel(&parent);
        for (const Step& step : steps) {
            const auto arrange = [&step](device::CaptionPanel& shown) {
                QFont font = shown.font();
                font.setPixelSize(step.pixels);
                shown.setFont(font);
                shown.setGeometry(0, 0, step.width, 24);
                shown.setCaption(step.caption);
            };
            arrange(*panel);
            auto* fresh = new device::CaptionPanel(&parent);
            arrange(*fresh);
            QVERIFY2(samePicture(panel->grab().toImage(), fresh->grab().toImage(), 0),
                     qPrintable(step.caption + " " + QString::number(step.width)));
            delete fresh;
        }
    }

    // A value that is not current (its control disabled) is drawn in faded colours, still
    // readable and with its hue, while the surface reports the colours it was given.
    void aValueNotCurrentIsDrawnFadedAndStaysReadable() {
        device::FormDescription form{"Values", "Values", 200, 40, {}};
        device::addControl(form, device::ControlKind::Panel, "PV1", "", {0, 0, 82, 24});
        device::addControl(form, device::ControlKind::PanelButton, "RUN1", "", {90, 0, 40, 24}, "RUN");
        device::addControl(form, device::ControlKind::PanelButton, "STOP1", "", {140, 0, 40, 24}, "STOP");
        device::FormWindow window(form, 1.0);
        device::WidgetSurface& surface = window.surface();
        const device::Rgb black{0, 0, 0}, green{0, 255, 0}, red{128, 0, 0}, grey{160, 160, 164};
        surface.setColor("PV1", black);
        surface.setFontColor("PV1", green);
        surface.setText("PV1", "25.0");
        surface.setColor("RUN1", red);
        surface.setColor("STOP1", grey);
        const auto background = [&](const char* name) {
            const QImage picture = surface.widget(name)->grab().toImage();
            return colourAt(picture, 4, picture.height() / 2);
        };
        QCOMPARE(background("PV1"), QColor(Qt::black));

        for (const char* name : {"PV1", "RUN1", "STOP1"})
            surface.setEnabled(name, false);
        const QColor faded = background("PV1");
        QVERIFY2(faded.lightness() > 60, qPrintable(faded.name()));
        const QImage pv = surface.widget("PV1")->grab().toImage();
        QVERIFY2(farthestFrom(pv, faded) >= 60, "the value is no longer readable");
        QVERIFY2(background("RUN1").red() > background("RUN1").green() + 20,
                 "the selected button lost its hue");
        QVERIFY(background("RUN1") != background("STOP1"));
        QVERIFY(surface.color("PV1") == black);
        QVERIFY(surface.fontColor("PV1") == green);

        surface.setEnabled("PV1", true);
        QCOMPARE(background("PV1"), QColor(Qt::black));
    }
};

QTEST_MAIN(FormWidgetsTest)
#include "form_widgets_test.moc"
