// The program's look on its own: the frame's line widths and panes, the studio frame's mask and
// contour, the green action buttons, the alert frame and the symbol set.
#include "look/AlertLook.h"
#include "look/GlassStyle.h"
#include "look/GreenActionStyle.h"
#include "look/LookRendering.h"
#include "look/ParvelaPopupFrame.h"
#include "look/StudioFrame.h"
#include "look/SymbolIcon.h"
#include "support/EventLoopWait.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One display scale and the line width expected there, in points. Width times scale gives device
// pixels, so 1.5 points at scale 2 stand for 3 pixels.
struct LineWidthCase {
    double scale;
    double points;
};

class FrameLineWidthTest : public ::testing::TestWithParam<LineWidthCase> {};

TEST_P(FrameLineWidthTest, CoversWholeDevicePixels)
{
    // The tolerances of 1e-9 allow for values such as 5/3 that a double cannot hold exactly.
    const double width = GlassStyle::frameLineWidth(GetParam().scale);
    EXPECT_NEAR(width, GetParam().points, 1e-9);
    // Converted back to device pixels, the width must be a whole number and at least one, whatever
    // the scale; a fractional result would blur the line's edge.
    const double pixels = width * GetParam().scale;
    EXPECT_NEAR(pixels, std::round(pixels), 1e-9);
    EXPECT_GE(pixels, 1.0);
}

// In device pixels these cases expect 2, 3, 5, 2, 1 and 2. At 0.5 the 2 points come to exactly one
// pixel, the lowest count the test accepts; 1.5 and 1.25 cover fractional scales, where the point
// value itself is not round.
INSTANTIATE_TEST_SUITE_P(Scales, FrameLineWidthTest,
                         ::testing::Values(LineWidthCase{1, 2}, LineWidthCase{2, 1.5}, LineWidthCase{3, 5.0 / 3.0},
                                           LineWidthCase{1.5, 2.0 / 1.5}, LineWidthCase{0.5, 2},
                                           LineWidthCase{1.25, 2.0 / 1.25}));

TEST(StudioFrameTest, PanesLeaveTheGapAndTheCornersOpen)
{
    const QPainterPath panes = StudioFrame::panes(QRectF(0, 0, 1000, 680), 0);
    EXPECT_TRUE(panes.contains(QPointF(95, 340)));
    EXPECT_TRUE(panes.contains(QPointF(600, 340)));
    EXPECT_FALSE(panes.contains(QPointF(192, 340))) << "the 4-point gap between sidebar and main pane";
    EXPECT_FALSE(panes.contains(QPointF(2, 2))) << "rounded corner of the sidebar";
    EXPECT_FALSE(panes.contains(QPointF(997, 677))) << "rounded corner of the main pane";
    // Together with the miss at 192, these two hits pin the gap: it runs from 190 to 194, and each
    // point lies half a point outside it, one in the sidebar and one in the main pane.
    EXPECT_TRUE(panes.contains(QPointF(189.5, 340)));
    EXPECT_TRUE(panes.contains(QPointF(194.5, 340)));

    const QPainterPath narrow = StudioFrame::panes(QRectF(0, 0, 150, 400), 0);
    EXPECT_FALSE(narrow.contains(QPointF(196, 200))) << "a window narrower than 194 has no main pane";
}

TEST(StudioFrameTest, MasksTheWindowAndKeepsExactlyOneContourHowEverOftenItRuns)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // With no layout margins the view fills the window, so its size can stand for the window's in
    // the wait below. The frame is handed the view, yet mask and contour are looked for on the
    // window.
    auto* view = new QWidget(&window);
    layout->addWidget(view);
    window.resize(1000, 680);
    installStudioFrame(view, GlassStyle::contourMint);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return view->size() == QSize(1000, 680); }));

    // Running the frame again must reuse the contour already there; a second one would show up in
    // the search by name below.
    for (int pass = 0; pass < 3; ++pass)
        studioFrame(view, GlassStyle::contourMint);
    window.resize(1100, 700);
    spin(50);

    const auto contours = window.findChildren<QWidget*>(StudioFrame::contourName);
    // An assertion rather than an expectation, because front() on an empty list is undefined.
    ASSERT_EQ(contours.size(), 1);
    EXPECT_EQ(contours.front()->geometry(), window.rect()) << "follows the window's new size";
    EXPECT_TRUE(contours.front()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // childAt passes over widgets that are transparent for mouse events, so it finds the view
    // although the contour covers the same spot.
    EXPECT_EQ(window.childAt(600, 300), view) << "clicks reach the content under the contour";

    const QRegion mask = window.mask();
    EXPECT_TRUE(mask.contains(QPoint(95, 350)));
    // 1050 lies beyond the old width of 1000, so a mask left over from before the resize could not
    // contain it.
    EXPECT_TRUE(mask.contains(QPoint(1050, 350))) << "mask recomputed for the new width";
    EXPECT_FALSE(mask.contains(QPoint(192, 350)));
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
}

TEST(GreenActionStyleTest, FillAndLabelFollowEnabledAndPressedStates)
{
    EXPECT_EQ(GreenActionStyle::fillOpacity(true, false), 1.0);
    EXPECT_EQ(GreenActionStyle::fillOpacity(true, true), 0.7);
    EXPECT_EQ(GreenActionStyle::fillOpacity(false, false), 0.35);
    // Disabled wins over pressed: the fill stays at 0.35 instead of dropping to 0.7 or to a
    // product of both.
    EXPECT_EQ(GreenActionStyle::fillOpacity(false, true), 0.35);
    EXPECT_EQ(GreenActionStyle::labelOpacity(true), 1.0);
    EXPECT_EQ(GreenActionStyle::labelOpacity(false), 0.55);

    QWidget row;
    row.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(24, 26, 28));
    row.setPalette(palette);
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    // The layout makes these stack buttons children of the row. Being declared after it they are
    // destroyed first and detach themselves; declared before it, they would be deleted by the row
    // as well.
    QPushButton normal(QStringLiteral("Ausgewählte Apps bereinigen…"));
    QPushButton pressed(QStringLiteral("Ausgewählte Apps bereinigen…"));
    QPushButton disabled(QStringLiteral("Ausgewählte Apps bereinigen…"));
    QPushButton withSymbol(QStringLiteral("Bereinigen"));
    withSymbol.setIcon(SymbolIcon::icon(QStringLiteral("sparkles")));
    for (QPushButton* button : {&normal, &pressed, &disabled, &withSymbol}) {
        GreenActionStyle::apply(button);
        layout->addWidget(button);
    }
    pressed.setDown(true);
    disabled.setEnabled(false);
    row.adjustSize();
    row.grab().save(renderingPath("green-buttons.png"));

    const QFontMetrics metrics(normal.font());
    // The padding adds 28 to the label's width and 14 to its height in total. The metrics come
    // from the button's font after the style was applied, so the expectation follows whatever font
    // it has.
    EXPECT_EQ(normal.sizeHint().width(), metrics.size(Qt::TextShowMnemonic, normal.text()).width() + 28);
    EXPECT_EQ(normal.sizeHint().height(), metrics.size(Qt::TextShowMnemonic, normal.text()).height() + 14);

    // Fill alone (a corner-free spot left of the label) over a transparent ground.
    const auto fillAt = [](QPushButton& button) {
        QImage image = transparentRendering(button);
        return image.pixelColor(5, image.height() / 2);
    };
    const QColor full = fillAt(normal);
    // rgb() leaves the opacity out, which is why alpha is checked separately.
    EXPECT_EQ(full.rgb(), GlassStyle::green.rgb());
    EXPECT_EQ(full.alpha(), 255);
    // Alpha is stored in 8 bits, so 0.7 becomes a whole step near 178.5; the tolerance of 0.01 is
    // about two and a half steps.
    EXPECT_NEAR(fillAt(pressed).alphaF(), 0.7, 0.01);
    EXPECT_NEAR(fillAt(disabled).alphaF(), 0.35, 0.01);

    // The label: full white when enabled, dimmed over the faint fill when disabled.
    const auto brightest = [](QPushButton& button) {
        const QImage image = transparentRendering(button);
        // The highest alpha in the picture, not the lightest colour. Glyph edges are only partly
        // covered, so the maximum picks out a pixel the label covers fully.
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, image.pixelColor(x, y).alpha());
        return best;
    };
    EXPECT_EQ(brightest(normal), 255);
    // The label at 0.55 lies over a fill at 0.35, which shows through the remaining 0.45. That
    // gives 0.35 + 0.55 * 0.65 = 0.7075, or about 180 of 255.
    EXPECT_NEAR(brightest(disabled), (0.35 + 0.55 * 0.65) * 255, 4);
}

TEST(ParvelaPopupFrameTest, FramesTheAlertAboveItsControlsWithoutTakingClicks)
{
    QMessageBox alert;
    alert.setText(QStringLiteral("Bereinigung beendet"));
    alert.setInformativeText(QStringLiteral("Gemessene Verkleinerung der Apps: 12,5 MB"));
    QPushButton* later = alert.addButton(QStringLiteral("Ergebnis ansehen"), QMessageBox::AcceptRole);
    ParvelaPopupFrame* frame = ParvelaPopupFrame::install(&alert);
    ASSERT_NE(frame, nullptr);
    alert.show();
    ASSERT_TRUE(waitUntil([&] { return alert.isVisible() && later->isVisible(); }));
    spin(50);

    EXPECT_EQ(frame->geometry(), alert.rect());
    // Qt paints sibling widgets in the order of the child list, so the last one is on top. This is
    // checked after showing, once the alert has laid out its own controls.
    EXPECT_EQ(alert.children().last(), frame) << "drawn above every other control";
    const QPoint onButton = later->mapTo(&alert, later->rect().center());
    EXPECT_EQ(alert.childAt(onButton), later) << "clicks fall through to the button";

    alert.resize(alert.width() + 60, alert.height() + 30);
    spin(50);
    // Compared with the alert's actual rect, not with computed numbers, so the check holds at
    // whatever size the alert settles.
    EXPECT_EQ(frame->geometry(), alert.rect());

    const QImage image = alert.grab().toImage();
    image.save(renderingPath("popup-frame.png"));
    // Both samples sit halfway along an edge, left and top, away from the corners.
    EXPECT_TRUE(isMint(image.pixelColor(0, image.height() / 2)));
    EXPECT_TRUE(isMint(image.pixelColor(image.width() / 2, 1)));
    EXPECT_EQ(ParvelaPopupFrame::install(nullptr), nullptr);
}

TEST(SymbolIconTest, EveryNamedSymbolExistsAndDrawsInItsTint)
{
    const QStringList required = {"square.grid.2x2", "info.circle", "lock.shield", "magnifyingglass",
                                  "character.bubble", "cpu", "eye.slash", "checklist", "checkmark.circle.fill",
                                  "minus.circle", "exclamationmark.triangle", "externaldrive.badge.checkmark",
                                  "arrow.triangle.2.circlepath", "sparkles"};
    for (const QString& name : required)
        EXPECT_TRUE(SymbolIcon::exists(name)) << name.toStdString();
    EXPECT_FALSE(SymbolIcon::exists("no.such.symbol"));
    // An unknown name gives a null icon, so a caller can test for it.
    EXPECT_TRUE(SymbolIcon::icon("no.such.symbol").isNull());

    // A contact sheet of the whole set, white and green, for looking at.
    const int cell = 40;
    // One 40-pixel column per symbol and two rows: 14 symbols make a sheet of 560 by 80. Each
    // 24-pixel symbol is drawn with a margin of 8 on every side.
    QImage sheet(QSize(cell * required.size(), cell * 2), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(GlassStyle::workPanelFill);
    QPainter painter(&sheet);
    for (int index = 0; index < required.size(); ++index) {
        const QPixmap white = SymbolIcon::pixmap(required[index], QSize(24, 24));
        const QPixmap green = SymbolIcon::pixmap(required[index], QSize(24, 24), GlassStyle::contourMint);
        ASSERT_FALSE(white.isNull()) << required[index].toStdString();
        painter.drawPixmap(index * cell + 8, 8, white);
        painter.drawPixmap(index * cell + 8, cell + 8, green);

        const QImage tinted = SymbolIcon::icon(required[index], GlassStyle::green).pixmap(48, 48).toImage();
        int inked = 0;
        for (int y = 0; y < tinted.height(); ++y)
            for (int x = 0; x < tinted.width(); ++x) {
                const QColor pixel = tinted.pixelColor(x, y);
                // Only fully opaque pixels are compared. On soft edges, premultiplied storage
                // rounds the colour, so those could differ slightly from the tint.
                if (pixel.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(pixel.rgb(), GlassStyle::green.rgb()) << required[index].toStdString();
                }
            }
        EXPECT_GT(inked, 20) << required[index].toStdString() << " draws something";
    }
    // Painting must be finished before the image is written out.
    painter.end();
    sheet.save(renderingPath("symbols.png"));
}

// Alerts carry the program's own icon, not the toolkit's blue "i" or yellow triangle; a warning
// keeps a small triangle badge so it still reads as one.
TEST(AlertLookTest, AlertsShowTheProgramIconAndWarningsABadge)
{
    // The window icon belongs to the whole application, so the old one is kept and put back at the
    // end for the tests that follow.
    const QIcon before = QApplication::windowIcon();
    QPixmap program(128, 128);
    // One flat, unusual colour lets a single pixel tell whether the program's icon is shown.
    program.fill(QColor(200, 30, 160));
    QApplication::setWindowIcon(QIcon(program));
    for (const QMessageBox::Icon standard : {QMessageBox::Information, QMessageBox::Warning}) {
        QMessageBox box;
        // Set before the look is applied, since apply receives nothing but the box to tell a
        // warning from plain information.
        box.setIcon(standard);
        box.setText(QStringLiteral("Heading"));
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        AlertLook::apply(&box);
        const QImage icon = box.iconPixmap().toImage();
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixelColor(4, 4).rgb(), QColor(200, 30, 160).rgb()) << "the program's icon";
        const QColor corner = icon.pixelColor(icon.width() - 14, icon.height() - 14);
        // One comparison serves both rounds: the spot 14 pixels in from the bottom right must
        // differ from the icon's colour for a warning and match it for information.
        EXPECT_EQ(corner.rgb() != QColor(200, 30, 160).rgb(), standard == QMessageBox::Warning)
            << "a badge only on a warning";
    }
    QApplication::setWindowIcon(before);
}

} // namespace
