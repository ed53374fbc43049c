// The window's glass surfaces: the translucent panels, the work panel, and the studio frame's
// contour drawn around them.
#include "look/GlassStyle.h"
#include "look/LookRendering.h"
#include "look/StudioFrame.h"
#include "support/EventLoopWait.h"
#include "window/GlassView.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A busy, colourful backdrop so translucent surfaces show what lies behind them.
QImage backdrop(const QSize& size)
{
    // A new QImage has undefined pixels; the gradient fill over the full rectangle sets them all.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(230, 120, 60));
    gradient.setColorAt(0.5, QColor(70, 140, 220));
    gradient.setColorAt(1, QColor(240, 230, 120));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// `widget` drawn over `image` at `offset`, the way a translucent window shows over the desktop.
QImage composite(QWidget& widget, const QSize& size, const QPoint& offset)
{
    QImage image = backdrop(size);
    QPainter painter(&image);
    // DrawChildren without DrawWindowBackground leaves out the widget's own background, which
    // would otherwise cover the backdrop.
    widget.render(&painter, offset, QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(StudioFrameTest, ContourIsTwoPixelsWideAtScaleOneAndRenders)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The panels' columns follow from these numbers: the left one is 190 wide and covers 0 to 189,
    // the gap of 4 covers 190 to 193, and the right one starts at 194.
    layout->addWidget(new LiquidPanel(22), 0);
    layout->itemAt(0)->widget()->setFixedWidth(190);
    layout->addWidget(new LiquidPanel(26), 1);
    window.resize(640, 400);
    installStudioFrame(&window, GlassStyle::contourMint);
    window.show();
    // The scale is read from a shown window; before that, backingScale answers 2 and the pixel
    // counts below would not hold.
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ASSERT_EQ(GlassStyle::backingScale(&window), 1.0);
    spin(50);

    const QImage image = composite(window, window.size(), QPoint());
    image.save(renderingPath("studio-frame.png"));
    EXPECT_EQ(window.windowTitle(), "parVELA") << "glass in a window titles it";
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));

    // Half of the height of 400, far from the rounded corners, so a row of pixels crosses the side
    // edges straight.
    const int y = 200;
    EXPECT_TRUE(isMint(image.pixelColor(0, y)));
    EXPECT_TRUE(isMint(image.pixelColor(1, y)));
    EXPECT_FALSE(isMint(image.pixelColor(2, y))) << "2 points at scale 1, not more";
    // Column 189 is the left panel's last and 194 the right panel's first, so both edges at the
    // gap carry the contour; column 100 lies inside the left panel.
    EXPECT_TRUE(isMint(image.pixelColor(189, y)));
    EXPECT_TRUE(isMint(image.pixelColor(194, y)));
    EXPECT_FALSE(isMint(image.pixelColor(100, y)));
}

TEST(GlassViewTest, NotShownWidgetsMeasureAtScaleTwo)
{
    QWidget lonely;
    EXPECT_EQ(GlassStyle::backingScale(&lonely), 2.0);
    EXPECT_EQ(GlassStyle::backingScale(nullptr), 2.0);
}

TEST(GlassViewTest, GlassPanelIsTranslucentInsideAndClearOutsideItsCorners)
{
    QWidget holder;
    holder.setAttribute(Qt::WA_TranslucentBackground);
    holder.resize(320, 200);
    auto* panel = new LiquidPanel(26, false, &holder);
    panel->setGeometry(20, 20, 280, 160);
    auto* sidebar = new WindowGlass(&holder);
    sidebar->setGeometry(0, 0, 10, 10);
    // Hidden, so the pixel at 5, 5 must show the plain backdrop although the sidebar's rectangle
    // covers it.
    sidebar->hide();

    const QImage over = composite(holder, holder.size(), QPoint());
    over.save(renderingPath("glass-panel.png"));
    const QImage behind = backdrop(holder.size());

    // The panel spans 20 to 299 across and 20 to 179 down, which puts its centre at 160, 100.
    const QColor center = over.pixelColor(160, 100);
    const QColor backdropCenter = behind.pixelColor(160, 100);
    EXPECT_LT(center.lightness(), backdropCenter.lightness()) << "a dark material";
    EXPECT_NE(center.rgb(), QColor(Qt::black).rgb()) << "the backdrop still shows through";
    // Inside the panel's rectangle but not its shape: the corner's arc is centred at 46, 46, and
    // this pixel is about 35 away, more than the radius of 26.
    EXPECT_EQ(over.pixelColor(21, 21).rgb(), behind.pixelColor(21, 21).rgb()) << "outside the rounded corner";
    EXPECT_EQ(over.pixelColor(5, 5).rgb(), behind.pixelColor(5, 5).rgb());
    EXPECT_FALSE(isMint(over.pixelColor(20, 100))) << "no contour with drawContour false";

    LiquidPanel contoured(26, true);
    contoured.resize(280, 160);
    LiquidPanel plain(26, false);
    plain.resize(280, 160);
    const QColor edge = transparentRendering(contoured).pixelColor(0, 80);
    const QColor plainEdge = transparentRendering(plain).pixelColor(0, 80);
    // The glass has a tint of its own, so the two edges are compared with each other: if green
    // exceeds red by 10 without a contour, it must do so by more than 50 with one.
    EXPECT_GT(edge.green() - edge.red(), plainEdge.green() - plainEdge.red() + 40) << "a mint edge when asked for";
}

TEST(WorkPanelTest, DarkFillWithMintContourInsideTheEdge)
{
    WorkPanel panel(24);
    panel.resize(300, 180);
    auto* layout = new QHBoxLayout(&panel);
    layout->setContentsMargins(26, 26, 26, 26);
    auto* button = new QPushButton(QStringLiteral("Abbrechen"), &panel);
    layout->addWidget(button);

    const QImage image = transparentRendering(panel);
    image.save(renderingPath("work-panel.png"));
    // Row 10 lies within the top margin of 26, so the button cannot cover the fill measured here.
    EXPECT_EQ(image.pixelColor(150, 10).rgb(), GlassStyle::workPanelFill.rgb());
    EXPECT_TRUE(isMint(image.pixelColor(0, 90)));
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "rounded corner";
    EXPECT_FALSE(isMint(image.pixelColor(3, 90))) << "1.25 wide, inset by half of it";
}

} // namespace
