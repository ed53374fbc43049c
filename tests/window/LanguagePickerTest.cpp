/*
 * Follows the app language from its stored value to what the user sees: the picker's segments and
 * their accessible state, the window title and first menu, and the status text. The value lives in
 * QSettings under "appLanguage", and AppLanguageNotifier announces changes, which keeps several
 * pickers in step. The setting is shared by the whole process, so the fixture clears it before and
 * after each test. A stored value has to be written before the picker that reads it is made.
 */
#include "WidgetTestSupport.h"

#include "language/AppLanguage.h"
#include "look/GlassStyle.h"
#include "window/LocalizedAppTitle.h"
#include "window/TrimLanguagePicker.h"
#include "window/TrimWindowState.h"

#include <QAccessible>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace {

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }
};

// The picker as the window places it: 104 wide on a dark backdrop.
QImage renderPicker(TrimLanguagePicker& picker)
{
    QWidget backdrop;
    // Without this the palette colour would not be painted for a child-style background, and the
    // samples taken from the image depend on it.
    backdrop.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, GlassStyle::workPanelFill);
    backdrop.setPalette(palette);
    auto* layout = new QVBoxLayout(&backdrop);
    layout->setContentsMargins(12, 12, 12, 12);
    picker.setParent(&backdrop);
    picker.setFixedWidth(104);
    layout->addWidget(&picker);
    backdrop.adjustSize();
    // grab() lays out and draws the widget without showing it. The image can have more pixels than
    // points on a dense display.
    QImage image = backdrop.grab().toImage();
    // Takes the picker back before `backdrop` is destroyed; as its child it would be deleted along
    // with it, although the caller owns it.
    picker.setParent(nullptr);
    return image;
}

// An empty `stored` means that no setting is written, and an empty `selectedSegment` that no
// segment may be selected.
struct StoredValueCase {
    std::optional<const char*> stored;
    std::optional<const char*> selectedSegment;
    bool english;
};

// Adds the parameter to LanguageTest through the interface class, which keeps the clearing of the
// settings.
class StoredLanguageTest : public LanguageTest, public ::testing::WithParamInterface<StoredValueCase> {};

TEST_P(StoredLanguageTest, OnlyExactCodesSelectASegmentAndOnlyEnMeansEnglish)
{
    // Written before the picker exists, since this test is about the value it starts from.
    if (GetParam().stored)
        QSettings().setValue("appLanguage", QString::fromLatin1(*GetParam().stored));
    TrimLanguagePicker* picker = TrimLanguagePicker::boundToAppLanguage();

    EXPECT_EQ(AppLanguage::english(), GetParam().english);
    for (const QString& code : TrimLanguagePicker::codes) {
        // Without an expected segment this is false for every code, so the loop also proves that
        // nothing is selected.
        const bool expected = GetParam().selectedSegment && code == QLatin1String(*GetParam().selectedSegment);
        LanguageSegment* segment = picker->segment(code);
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->isSelected(), expected) << code.toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(segment);
        ASSERT_NE(accessible, nullptr);
        // Assistive technology has to report the same selection as the segment itself.
        EXPECT_EQ(bool(accessible->state().selected), expected) << code.toStdString();
        EXPECT_EQ(accessible->text(QAccessible::Name), code.toUpper());
    }
    // The picker has no parent here, so the test deletes it.
    delete picker;
}

// Codes match exactly and in lower case. A missing value selects "de", while "EN", "en-US" and
// "english" select no segment and leave the app in German.
INSTANTIATE_TEST_SUITE_P(Values, StoredLanguageTest,
                         ::testing::Values(StoredValueCase{std::nullopt, "de", false}, StoredValueCase{"de", "de", false},
                                           StoredValueCase{"en", "en", true}, StoredValueCase{"EN", std::nullopt, false},
                                           StoredValueCase{"en-US", std::nullopt, false},
                                           StoredValueCase{"english", std::nullopt, false}));

TEST_F(LanguageTest, ActivatingASegmentStoresItsCodeAndEveryBoundPickerFollows)
{
    TrimLanguagePicker* first = TrimLanguagePicker::boundToAppLanguage();
    TrimLanguagePicker* second = TrimLanguagePicker::boundToAppLanguage();
    SignalCounter announced(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed);

    // Only the first picker is clicked; the second has to follow through the announced change.
    first->segment("en")->click();
    EXPECT_EQ(QSettings().value("appLanguage").toString(), "en");
    EXPECT_EQ(announced.count(), 1);
    EXPECT_TRUE(second->segment("en")->isSelected());
    EXPECT_FALSE(second->segment("de")->isSelected());

    first->segment("en")->click();
    EXPECT_EQ(announced.count(), 1) << "choosing the language already set changes nothing";

    // The way back starts from the other picker and uses the accessible press action instead of a
    // click, so both directions and both kinds of input are covered.
    QAccessible::queryAccessibleInterface(second->segment("de"))->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    EXPECT_EQ(AppLanguage::current(), "de");
    EXPECT_TRUE(first->segment("de")->isSelected());
    delete first;
    delete second;
}

TEST_F(LanguageTest, SegmentsShareTheRowEquallyAndOnlyTheSelectedOneIsFilledGreen)
{
    for (const char* code : {"de", "en"}) {
        TrimLanguagePicker picker(QString::fromLatin1(code));
        const QImage image = renderPicker(picker);
        ASSERT_FALSE(image.isNull());
        image.save(QString::fromStdString((renderingsFolder() / (std::string("language-picker-") + code + ".png")).string()));

        const LanguageSegment* de = picker.segment("de");
        const LanguageSegment* en = picker.segment("en");
        EXPECT_EQ(de->width(), en->width());
        // The two widths add up to the full 104, so no gap is left between the segments.
        EXPECT_EQ(de->width() + en->width(), 104);
        EXPECT_EQ(de->height(), QFontMetrics(de->font()).height() + 14) << "7 points above and below the label";

        // Sample a spot of each segment away from its label (left margin, mid height).
        const auto sample = [&](const LanguageSegment* segment) {
            // Mapped to the picker, moved by the margin and scaled to image pixels: in a segment
            // starting at x = 52 the spot is 52 + 4 + 12 = 68, or pixel 136 at a ratio of 2.
            const QPoint local(4, segment->height() / 2);
            // The backdrop's margin is 12 on every side.
            return image.pixelColor((segment->mapTo(&picker, local) + QPoint(12, 12)) * image.devicePixelRatio());
        };
        const QColor selected = sample(picker.segment(QString::fromLatin1(code)));
        const QColor other = sample(picker.segment(QString::fromLatin1(code) == "de" ? "en" : "de"));
        EXPECT_EQ(selected.rgb(), GlassStyle::green.rgb());
        EXPECT_NE(other.rgb(), GlassStyle::green.rgb());
        EXPECT_GT(other.lightness(), GlassStyle::workPanelFill.lightness()) << "the row's faint white backing";
    }
}

TEST_F(LanguageTest, LocalizedAppTitleNamesTheFirstWindowAndItsApplicationMenu)
{
    QMainWindow window;
    window.setWindowTitle("untitled");
    // Two menus, so the test can tell that only the first one is renamed.
    window.menuBar()->addMenu("Ablage");
    window.menuBar()->addMenu("Hilfe");
    window.show();

    updateLocalizedAppTitle();
    EXPECT_EQ(window.windowTitle(), "parVELA");
    EXPECT_EQ(window.menuBar()->actions().first()->text(), "Ablage") << "the menu is renamed on a later turn";
    // Runs the event loop for a moment so that the postponed renaming of the menu takes place.
    spin(50);
    EXPECT_EQ(window.menuBar()->actions().first()->text(), "parVELA");
    EXPECT_EQ(window.menuBar()->actions().last()->text(), "Hilfe");
}

TEST_F(LanguageTest, ShowingTheWindowResetsTheStatusInTheCurrentLanguage)
{
    TrimWindowState state;
    // Any text will do here: windowShown() has to replace it.
    state.setStatus("alt");
    AppLanguage::set("en");
    state.windowShown();
    EXPECT_EQ(state.status(), "Ready to scan");
    AppLanguage::set("de");
    state.windowShown();
    EXPECT_EQ(state.status(), "Bereit zum Scannen");
}

TEST_F(LanguageTest, LanguageChangeRewordsTheIdleStatusButNotABusyOne)
{
    TrimWindowState state;
    // The status checks below depend on this connection, through which a language change reaches
    // languageChanged().
    QObject::connect(&state, &TrimWindowState::appLanguageChanged, &state, &TrimWindowState::languageChanged);

    AppLanguage::set("en");
    EXPECT_EQ(state.status(), "Ready to scan");

    std::vector<AppScan> scans;
    // The URLs differ while the names are equal; the status counts the scans, so it must say 12.
    for (int index = 0; index < 12; ++index)
        scans.push_back(AppScan{.url = "/Applications/App" + std::to_string(index) + ".app",
                                .name = "App",
                                .architectures = {"arm64"},
                                .mainArchitectures = {"arm64"}});
    state.setScans(std::move(scans));
    state.setHasScanned(true);
    // After a scan the idle status is the number of apps, not the text about being ready.
    AppLanguage::set("de");
    EXPECT_EQ(state.status(), "12 Programme geprüft");
    // Changes the language through the state itself, which must reword the status just as
    // AppLanguage::set() does.
    state.setAppLanguage("en");
    EXPECT_EQ(state.status(), "12 apps scanned");

    // While busy the status is a progress text, which a reworded idle status such as "12 Programme
    // geprüft" must not overwrite.
    state.setBusy(true);
    state.setStatus("Scanne 3 von 12 …");
    AppLanguage::set("de");
    EXPECT_EQ(state.status(), "Scanne 3 von 12 …");
    // The language did change; only the status text was left alone.
    EXPECT_EQ(state.appLanguage(), "de");
}

} // namespace
