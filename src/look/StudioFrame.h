#pragma once
#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QWidget;

// The main window's two-pane shape: a sidebar pane 190 wide and a main pane from x + 194, with a
// transparent gap between them, traced on its edge by a thin contour.
namespace StudioFrame {

inline constexpr const char* contourName = "Brindlewerk.outerContour";
inline constexpr double sidebarWidth = 190;
inline constexpr double mainPaneOffset = 194;

// Both panes for a view occupying `r`, each inset by `inset`, with radii 22 − inset and 26 − inset.
QPainterPath panes(const QRectF& r, double inset);

} // namespace StudioFrame

// Masks the window holding `view` to the panes of the view's rectangle and traces them with
// `color` at the frame line width of the window's scale. Reuses its contour and replaces the
// mask, so it can run on every layout; never animates.
void studioFrame(QWidget* view, const QColor& color);

// Runs studioFrame now and again whenever the view or its window is resized, shown or moved to a
// screen of another scale. The window code calls this once.
void installStudioFrame(QWidget* view, const QColor& color);
