// Where the scrolling area stands: the scan notice's button brings the selection into sight.
#include "MainWindowFixture.h"

#include "window/AppListCard.h"
#include "window/NavigationEntry.h"
#include "window/ReportCard.h"
#include "window/SelectionCard.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mainwindow {
namespace {

class ScrollPositionTest : public MainWindowFixture {
protected:
    QScrollBar* bar() { return view->scrollArea()->verticalScrollBar(); }
};

TEST_F(ScrollPositionTest, ViewSelectionBringsTheSelectionCardToTheTop)
{
    ContentView& window = open("arm64", {1040, 700});
    window.infoEntry()->click(); // even from the information view
    settle();
    clickScan();
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 180000));
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    ASSERT_EQ(notice->buttons().size(), 1);
    EXPECT_EQ(notice->buttons().front()->text(), "Auswahl ansehen");
    notice->buttons().front()->click();
    settle();
    EXPECT_FALSE(state().showInfo());
    ASSERT_GT(bar()->maximum(), 0) << "the lists need scrolling";
    const int cardTop = window.applicationsView()->selectionCard()->mapTo(window.scrollArea()->widget(), QPoint(0, 0)).y();
    EXPECT_EQ(bar()->value(), std::min(cardTop, bar()->maximum()));
    EXPECT_GT(bar()->value(), 0);
}

} // namespace
} // namespace mainwindow
