// Details of the main window a newcomer sees at once: one status line whatever a name holds, a
// status line and a subtitle that belong to the page shown, dark menus with their symbols in sight,
// Delete buttons that do not look like the green way forward, and a sheet shaped like its panel.
#include "MainWindowFixture.h"
#include "WindowShots.h"

#include "look/GlassStyle.h"
#include "look/StandardControlStyle.h"
#include "window/AppListCard.h"
#include "window/AppRow.h"
#include "window/BackupRow.h"
#include "window/ConfirmationSheet.h"
#include "window/ElidedLabel.h"
#include "window/NavigationEntry.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>

namespace mainwindow {
namespace {

// How far `color` stands out from `ground`: the largest difference of one channel.
int contrast(const QColor& color, const QColor& ground)
{
    // Transparency plays no part here, so the pixel loops below check alpha themselves. White
    // against (20, 40, 60) gives the largest of 235, 215 and 195, which is 235.
    return std::max({std::abs(color.red() - ground.red()), std::abs(color.green() - ground.green()),
                     std::abs(color.blue() - ground.blue())});
}

class WindowDetailsTest : public MainWindowFixture {};

TEST_F(WindowDetailsTest, ANameWithALineFeedKeepsTheStatusLineToOneLineAndCancelInPlace)
{
    ContentView& window = open();
    state().setStatus(QStringLiteral("Bereinige 1 von 2 · Plain"));
    settle();
    // Measured in window coordinates under a one-line status, so growth of that line shows up as a
    // moved button even when the shift happens in an enclosing layout.
    const int footerTop = window.cleanupButton()->mapTo(&window, QPoint(0, 0)).y();
    const int statusHeight = window.statusLabel()->height();

    // Same text as before except for the line feed inside the name, so a changed height or
    // position can only come from that character.
    state().setStatus(QStringLiteral("Bereinige 1 von 2 · Two\nLines"));
    settle();
    const QString shown = window.statusLabel()->text();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    // Comparing with the whole visible form also pins what stands in place of the line feed, not
    // just that it is gone.
    EXPECT_EQ(shown, ElidedLabel::visibleForm(QStringLiteral("Bereinige 1 von 2 · Two\nLines")));
    EXPECT_EQ(window.statusLabel()->height(), statusHeight) << "still one line";
    EXPECT_EQ(window.cleanupButton()->mapTo(&window, QPoint(0, 0)).y(), footerTop) << "the footer's button stays put";
}

TEST_F(WindowDetailsTest, EachPageStartsWithTheRestingStatusAndItsOwnSubtitle)
{
    ContentView& window = open();
    // Put straight into the state without running a scan; these two entries are the 2 that the
    // resting status must count below.
    state().setScans({languageApp("Alpha"), languageApp("Beta")});
    state().setHasScanned(true);
    window.backupsEntry()->click();
    settle();
    // Copied now because the same label is read again after the page changes.
    const QString backupsSubtitle = window.subtitleLabel()->text();
    // Set while the backups page is showing, so the next click has a leftover message to clear.
    state().setStatus(QStringLiteral("Sicherung gelöscht."));
    settle();
    window.applicationsEntry()->click();
    settle();
    EXPECT_EQ(window.statusLabel()->text(), "2 Programme geprüft") << "the backups page's message stays behind";
    EXPECT_NE(window.subtitleLabel()->text(), backupsSubtitle) << "the backups page has a subtitle of its own";
    EXPECT_FALSE(backupsSubtitle.isEmpty());

    // The language changes before the click, in a window already open, so both lines must follow
    // it without the window being rebuilt.
    AppLanguage::set(QStringLiteral("en"));
    window.backupsEntry()->click();
    settle();
    EXPECT_EQ(window.subtitleLabel()->text(), "Restore or delete earlier versions of your apps");
    EXPECT_EQ(window.statusLabel()->text(), "2 apps scanned");
}

TEST_F(WindowDetailsTest, MenusAreDarkWithTheirSymbolsInSight)
{
    ContentView& window = open();
    state().setScans({languageApp("Alpha")});
    state().setHasScanned(true);
    settle();
    auto* row = qobject_cast<AppRow*>(window.applicationsView()->languagesCard()->rows().front());
    ASSERT_NE(row, nullptr);
    // The test owns this menu and never pops it up; its palette, its icon and a grab are enough to
    // judge the colours.
    std::unique_ptr<QMenu> menu(row->makeContextMenu());
    const QColor ground = menu->palette().color(QPalette::Window);
    EXPECT_EQ(ground, GlassStyle::workPanelFill);
    EXPECT_GT(contrast(menu->palette().color(QPalette::WindowText), ground), 150);
    // The "eye.slash" symbol stands out from the menu it is drawn on.
    const QImage symbol = menu->actions().front()->icon().pixmap(16, 16).toImage();
    // Only nearly opaque pixels count, since the colour of a faint one says little about what is
    // seen. Starting at 0 makes a missing or empty icon fail the check, because the loops then
    // find nothing.
    int strongest = 0;
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x)
            if (symbol.pixelColor(x, y).alpha() > 200)
                strongest = std::max(strongest, contrast(symbol.pixelColor(x, y), ground));
    EXPECT_GT(strongest, 150);
    // A menu that was never shown has not been given its final size, so it takes its hint before
    // the grab.
    menu->resize(menu->sizeHint());
    const QImage drawn = menu->grab().toImage();
    drawn.save(QString::fromStdString((renderingsFolder("window") / "context-menu.png").string()));
    // Sampled 4 pixels in from the right edge at half height, to meet the menu's ground rather
    // than a symbol. The limit of 30 leaves room for a slight tint.
    EXPECT_LT(contrast(drawn.pixelColor(drawn.width() - 4, drawn.height() / 2), ground), 30) << "drawn dark";
}

TEST_F(WindowDetailsTest, DeleteButtonsAreRedLabelledAndNotGreen)
{
    BackupCatalog::Entry entry;
    entry.name = "Alpha";
    entry.origin = "/Applications/Alpha.app";
    BackupRow row(entry);
    AppLanguage::set(QStringLiteral("en"));
    row.refresh(true);
    row.resize(700, 60);
    QPushButton* remove = row.deleteButton();
    EXPECT_TRUE(StandardControlStyle::isDestructive(remove));
    EXPECT_FALSE(StandardControlStyle::isDestructive(row.restoreButton()));
    // The row is never shown, so the button is sized by hand instead of relying on the row's
    // layout.
    remove->resize(remove->sizeHint());
    QImage drawn(remove->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Cleared to transparent, whatever the button leaves
    // unpainted has alpha 0 and is skipped by both colour tests.
    drawn.fill(Qt::transparent);
    remove->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    bool red = false, green = false;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Below 40 means that no channel is 40 or more away from the red, which still accepts
            // softened letter edges. The green limit is tighter, so only a colour close to the
            // real fill trips it.
            red = red || (c.alpha() > 200 && contrast(c, StandardControlStyle::destructiveRed) < 40);
            green = green || (c.alpha() > 200 && contrast(c, GlassStyle::green) < 20);
        }
    EXPECT_TRUE(red) << "the label is red";
    EXPECT_FALSE(green) << "no green fill";
}

TEST_F(WindowDetailsTest, TheSheetIsShapedLikeItsRoundedPanel)
{
    ContentView& window = open();
    state().setScans({languageApp("Alpha")});
    state().setHasScanned(true);
    // Selects the app so that the cleanup button has something to ask about and opens the sheet.
    state().selectAll();
    settle();
    window.cleanupButton()->click();
    settle();
    ConfirmationSheet* sheet = window.confirmationSheet();
    ASSERT_NE(sheet, nullptr);
    const QRegion shape = sheet->mask();
    ASSERT_FALSE(shape.isEmpty()) << "without compositing only the shape hides the corners";
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    const QRect panel = shape.boundingRect();
    // Measured from the mask's bounding box, as the panel need not start at the sheet's own
    // origin. With a radius of 16, this point lies about 19.8 from the arc's centre and so falls
    // outside; a radius under about 7 would keep it inside and fail.
    EXPECT_FALSE(shape.contains(panel.topLeft() + QPoint(2, 2))) << "the corner is cut round";
    EXPECT_FALSE(shape.contains(panel.bottomRight() - QPoint(2, 2)));
    EXPECT_TRUE(shape.contains(panel.center()));
    EXPECT_TRUE(shape.contains(QPoint(panel.center().x(), panel.top() + 1)));
    sheet->reject();
    settle();
}

} // namespace
} // namespace mainwindow
