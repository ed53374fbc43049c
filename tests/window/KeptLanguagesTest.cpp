/*
 * Runs real scans over small bundles in a temporary folder to check which languages are kept, how
 * the card edits them, and how remembered removals mark an app that was updated since. A test
 * first fixes LANG, then writes its bundles with app(), and calls scan(), which blocks until the
 * state is idle. Saved settings, the current KeptLanguages and the environment belong to the whole
 * process, so the fixture puts them back after each test. The render() calls also leave pictures
 * to look at.
 */
#include "WidgetTestSupport.h"

#include "clean/RemovalMemory.h"
#include "language/AppLanguage.h"
#include "language/KeptLanguageSetting.h"
#include "scan/KeptLanguages.h"
#include "scan/PathPolicy.h"
#include "scan/HostArchitecture.h"
#include "support/BuildFolder.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"
#include "window/AppRow.h"
#include "window/KeptLanguagesCard.h"
#include "window/ScanAction.h"
#include "window/TrimWindowState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Where the pictures of this test go to be looked at.
fs::path shotsFolder()
{
    // PARVELA_SHOTS, when set, replaces the usual renderings folder.
    const char* chosen = std::getenv("PARVELA_SHOTS");
    const fs::path folder = chosen ? fs::path(chosen) : renderingsFolder();
    fs::create_directories(folder);
    return folder;
}

// `widget` at `width` on the window's dark backdrop, saved as `name`.png.
QImage render(QWidget& widget, int width, const std::string& name)
{
    // heightForWidth() is not positive for a widget whose height does not depend on its width; the
    // size hint then gives the height.
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    // Several short rounds, because showing and laying out a widget can queue further events.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents() leaves deleteLater() requests pending, so they are sent here; otherwise
    // child widgets on their way out could still count in the height measured below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QLayout* layout = widget.layout();
    // Measured a second time, since the events just handled may have changed the content or the
    // layout.
    widget.resize(width, layout && layout->hasHeightForWidth() ? layout->heightForWidth(width) : widget.sizeHint().height());
    // Only as tall as what it shows: a card's layout also counts room for its hidden lines.
    int bottom = 0;
    for (const QWidget* child : widget.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            bottom = std::max(bottom, child->geometry().bottom() + 1);
    // Leaves 16 below the lowest visible child but never grows the widget: a child ending at 200
    // gives 216, unless the widget is already shorter.
    widget.resize(width, std::min(widget.height(), bottom + 16));
    // The extra 48 is a border of 24 on each side, matching the offset at which the widget is
    // drawn.
    QImage image(widget.size() + QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor(38, 58, 92));
    gradient.setColorAt(1, QColor(22, 30, 44));
    painter.fillRect(image.rect(), gradient);
    // DrawChildren without DrawWindowBackground leaves out the widget's own window background, so
    // the gradient shows through.
    widget.render(&painter, QPoint(24, 24), QRegion(), QWidget::DrawChildren);
    painter.end();
    // A picture that cannot be saved fails the test.
    EXPECT_TRUE(image.save(QString::fromStdString((shotsFolder() / ("kept-" + name + ".png")).string())));
    return image;
}

// Sets an environment variable for one scope.
class ScopedVariable {
public:
    // A null `value` removes the variable for the scope instead of setting it.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        // The old value is copied, because the pointer from getenv() may no longer hold it once
        // the variable is changed.
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the difference between unset and empty: without an old value the variable is
    // removed again, not set to "".
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Gives each test its own applications folder and puts the process-wide language state back
// afterwards.
class KeptLanguagesTest : public ::testing::Test {
protected:
    // Must stay ahead of `applications`, which is initialized from it.
    TempDir dir;
    fs::path applications = dir / "Applications";
    // Taken while the fixture is constructed, so before SetUp() and the test body can change the
    // current set.
    KeptLanguages before = KeptLanguages::current();
    // These three variables take precedence over LANG in the usual locale lookup. Unsetting them
    // lets the LANG value of each test decide alone, whatever the machine running it has set.
    ScopedVariable language{"LANGUAGE", nullptr}, all{"LC_ALL", nullptr}, messages{"LC_MESSAGES", nullptr};

    void SetUp() override
    {
        clearSettings();
        fs::create_directories(applications);
    }
    void TearDown() override
    {
        // A scan can leave its message box open; it is closed here so that the next test does not
        // find it.
        dismissNotice();
        clearSettings();
        KeptLanguages::use(before);
    }

    // A Universal app of `version` with removable fr and ja and kept de.
    fs::path app(const std::string& name, const std::string& version, const std::vector<std::string>& languages = {"fr", "ja", "de"})
    {
        // Starts from an empty place, so calling this again with the same name replaces the bundle
        // instead of mixing two versions.
        fs::remove_all(applications / (name + ".app"));
        BundleBuilder bundle = BundleBuilder::app(applications / (name + ".app"), name,
                                                  ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
        // Both version keys get the same value, which matches the pairs such as {"1.0", "1.0"} in
        // the removal entries further down.
        bundle.info({{"CFBundleExecutable", name}, {"CFBundleIdentifier", "com.example." + name},
                     {"CFBundleShortVersionString", version}, {"CFBundleVersion", version}});
        for (const auto& code : languages)
            bundle.lproj("Contents/Resources", code, {4000});
        return bundle.path();
    }

    // Scans only the test's own folder. Without a `memory` path it uses one inside the temporary
    // folder, which keeps the test away from the removal list of the user running it.
    void scan(TrimWindowState& state, const fs::path& memory = {})
    {
        ScanAction::Options options;
        options.roots = {applications};
        options.memory = memory.empty() ? dir / "none.plist" : memory;
        ScanAction::scanApplications(state, options);
        // A failed ASSERT leaves only this helper, not the test that called it, so the callers
        // check the number of scans before they use one.
        ASSERT_TRUE(waitUntil([&] { return !state.busy(); }, 120s));
    }
};

} // namespace

TEST_F(KeptLanguagesTest, AFrenchSystemKeepsFrenchAndTheCardShowsItAsKept)
{
    // Has to be in place before the scan and the card, which take the system's language from it.
    const ScopedVariable lang("LANG", "fr_FR.UTF-8");
    app("Lingua", "1.0");
    TrimWindowState state;
    scan(state);
    ASSERT_EQ(state.scans().size(), 1u);
    const AppScan& scanned = state.scans().front();
    std::set<std::string> removable;
    // Several folders can share one code, so the codes are gathered in a set. Of fr, ja and de,
    // German is always kept and French is the system's, which leaves ja.
    for (const auto& [folder, entry] : scanned.languageFolders)
        removable.insert(entry.code);
    EXPECT_EQ(removable, std::set<std::string>{"ja"}) << "fr is the system's language and stays";
    EXPECT_TRUE(scanned.protectedLanguages.contains("fr"));

    KeptLanguagesCard card;
    EXPECT_EQ(card.lines(), (QStringList{"Immer: Deutsch, Englisch, Base und die Entwicklungssprache jeder App",
                                         "Französisch (Frankreich) · fr-FR · Sprache des Systems"}));
    EXPECT_TRUE(card.removeButtons().isEmpty()) << "the system's languages are not the user's to take off";
    render(card, 560, "french-system");
    // The card built under German has to answer in English from here on, without being made anew.
    AppLanguage::set("en");
    EXPECT_EQ(card.lines().last(), "French (France) · fr-FR · system language");
}

TEST_F(KeptLanguagesTest, TheEditorAddsAndRemovesLanguagesAndSavesThemAtOnce)
{
    // This locale names no language, so the card starts with just the line of languages that are
    // always kept.
    const ScopedVariable lang("LANG", "C.UTF-8");
    KeptLanguagesCard card;
    EXPECT_EQ(card.lines().size(), 1);

    // By the name the picker lists, by a typed code in any spelling, and never twice.
    const int japanese = card.picker()->findData(QStringLiteral("ja"));
    // findData() returns -1 for a missing entry, which must not be used as an index below.
    ASSERT_GE(japanese, 0);
    EXPECT_EQ(card.picker()->itemText(japanese), "Japanisch · ja");
    // Puts the full entry text, name and code, into the edit field, so the button has to find the
    // code in "Japanisch · ja".
    card.picker()->setEditText(card.picker()->itemText(japanese));
    card.addButton()->click();
    // The underscore spelling is accepted and stored as "pt-BR".
    EXPECT_TRUE(card.add(QStringLiteral("pt_BR")));
    // Surrounding spaces are ignored, and a language already kept counts as success without a
    // second entry.
    EXPECT_TRUE(card.add(QStringLiteral(" ja ")));
    EXPECT_EQ(KeptLanguageSetting::saved(), (std::vector<std::string>{"ja", "pt-BR"}));
    EXPECT_EQ(KeptLanguages::current().chosen(), (std::vector<std::string>{"ja", "pt-BR"})) << "applied at once";
    EXPECT_EQ(card.lines().mid(1), (QStringList{"Japanisch · ja", "Portugiesisch (Brasilien) · pt-BR"}));
    // Stops here on a wrong count, as the buttons are indexed next.
    ASSERT_EQ(card.removeButtons().size(), 2);
    EXPECT_EQ(card.removeButtons()[0]->text(), "Nicht mehr behalten");
    render(card, 560, "added");

    // An unknown name, the Base folder that is no language, and shell text are all refused, and
    // the message repeats the input unchanged.
    for (const QString& wrong : {QStringLiteral("Klingonisch"), QStringLiteral("Base"), QStringLiteral("$(rm -rf ~)")}) {
        EXPECT_FALSE(card.add(wrong)) << wrong.toStdString();
        EXPECT_TRUE(card.problemLabel()->isVisibleTo(&card));
        EXPECT_EQ(card.problemLabel()->text(), "Keine Sprache: " + wrong);
    }
    render(card, 560, "refused");
    // Still ja and pt-BR: a refused input saves nothing.
    EXPECT_EQ(KeptLanguageSetting::saved().size(), 2u);

    // Each click changes the list, so the buttons are asked for again before the next one instead
    // of holding on to an old pointer.
    card.removeButtons()[0]->click();
    EXPECT_EQ(KeptLanguageSetting::saved(), std::vector<std::string>{"pt-BR"});
    EXPECT_EQ(KeptLanguages::current().chosen(), std::vector<std::string>{"pt-BR"});
    ASSERT_EQ(card.removeButtons().size(), 1);
    card.removeButtons()[0]->click();
    EXPECT_TRUE(KeptLanguageSetting::saved().empty());
    EXPECT_EQ(card.lines().size(), 1);

    // What was saved is what the next card and the next scan start from.
    card.add(QStringLiteral("ja"));
    // Empties the current set but not the saved setting, so the ja shown by the reopened card can
    // only come from what was saved.
    KeptLanguages::use(KeptLanguages());
    KeptLanguagesCard reopened;
    EXPECT_EQ(reopened.lines().mid(1), QStringList{"Japanisch · ja"});
    app("Lingua", "1.0");
    TrimWindowState state;
    scan(state);
    ASSERT_EQ(state.scans().size(), 1u);
    std::set<std::string> removable;
    for (const auto& [folder, entry] : state.scans().front().languageFolders)
        removable.insert(entry.code);
    // German is always kept and Japanese was chosen, so of the three languages in the bundle only
    // French is left to remove.
    EXPECT_EQ(removable, std::set<std::string>{"fr"});
}

// Three apps share one memory file. Updated was cleaned at 1.0 and is now 2.0, Steady is still at
// the remembered 1.0, and Ignored was updated too but is on the ignore list. Only the first may be
// marked, selected and counted.
TEST_F(KeptLanguagesTest, AnUpdatedAppWhoseLanguagesCameBackIsMarkedSelectedAndCounted)
{
    const ScopedVariable lang("LANG", "C.UTF-8");
    const fs::path memory = dir / "data/removals.plist";
    const fs::path updated = app("Updated", "2.0");
    const fs::path steady = app("Steady", "1.0");
    const fs::path ignored = app("Ignored", "2.0");
    RemovalMemory::Entries entries;
    // The architecture a cleanup on this machine would remove, so the entry for Steady fits
    // whichever host runs the test.
    const std::string host = AppScan::architectureToRemove(HostArchitecture::current());
    // The entries are keyed by canonical path. The last field is the removed architecture; nullopt
    // records that only languages were removed, and so only languages may be selected again.
    RemovalMemory::remember(entries, PathPolicy::canonical(updated).string(), {{"1.0", "1.0"}, {"fr", "ja"}, std::nullopt});
    RemovalMemory::remember(entries, PathPolicy::canonical(steady).string(), {{"1.0", "1.0"}, {"fr", "ja"}, host});
    RemovalMemory::remember(entries, PathPolicy::canonical(ignored).string(), {{"1.0", "1.0"}, {"fr"}, std::nullopt});
    RemovalMemory::save(memory, entries);

    TrimWindowState state;
    AppScan ignoredScan;
    ignoredScan.url = ignored;
    // Ignored before the scan, so that the scan's own selection and count already have to leave it
    // out.
    state.ignore(ignoredScan);
    scan(state, memory);
    ASSERT_EQ(state.scans().size(), 3u);
    // The name must be one of the three scanned apps, because the result of the search is
    // dereferenced directly.
    const auto byName = [&](const std::string& name) {
        return *std::find_if(state.scans().begin(), state.scans().end(), [&](const AppScan& s) { return s.name == name; });
    };
    const AppScan again = byName("Updated");
    EXPECT_TRUE(state.cameBack(again));
    EXPECT_FALSE(state.cameBack(byName("Steady"))) << "its version did not change";
    EXPECT_FALSE(state.cameBack(byName("Ignored")));
    // The selection holds scan ids, not names or paths.
    EXPECT_EQ(state.selectedLanguages(), std::set<std::string>{again.id});
    EXPECT_TRUE(state.selectedArchitectures().empty()) << "only languages were removed before";

    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    // The count is 1 although two apps have a newer version than remembered: the ignored one is
    // left out.
    EXPECT_NE(notice->informativeText().toStdString().find(
                  "1 App wurde aktualisiert und hat wieder, was entfernt wurde; sie ist mit derselben Auswahl vorgemerkt."),
              std::string::npos) << notice->informativeText().toStdString();

    AppRow row(state, again, RowKind::languages);
    // The row has not been shown yet, so isVisible() would be false in any case; isVisibleTo()
    // tells whether the label would appear along with its row.
    EXPECT_TRUE(row.cameBackLabel()->isVisibleTo(&row));
    EXPECT_EQ(row.cameBackLabel()->text(), "aktualisiert – Sprachen sind wieder da");
    EXPECT_TRUE(row.selectionSwitch()->isChecked());
    render(row, 620, "came-back-de");
    AppLanguage::set("en");
    // The label is checked in English only after refresh(), which words it anew.
    row.refresh();
    EXPECT_EQ(row.cameBackLabel()->text(), "updated — languages are back");
    render(row, 620, "came-back-en");
    AppRow other(state, byName("Steady"), RowKind::languages);
    EXPECT_FALSE(other.cameBackLabel()->isVisibleTo(&other));
}

TEST_F(KeptLanguagesTest, ADamagedMemoryIsSetAsideAndTheScanSaysSo)
{
    const ScopedVariable lang("LANG", "C.UTF-8");
    const fs::path memory = dir / "removals.plist";
    // Plain text that cannot be read as a property list stands in for the damaged file.
    writeFile(memory, "not a property list");
    app("Plain", "1.0");
    TrimWindowState state;
    scan(state, memory);
    // The damaged memory does not stop the scan: the app is still found.
    EXPECT_EQ(state.scans().size(), 1u);
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    // Searches for the text up to ".damaged-" only, since the rest of the new file name is not
    // fixed here.
    EXPECT_NE(notice->informativeText().toStdString().find("Die Liste bereinigter Apps war beschädigt und wurde beiseitegelegt: " +
                                                           memory.string() + ".damaged-"),
              std::string::npos) << notice->informativeText().toStdString();
    // The file was moved, not copied, so its old path is free again.
    EXPECT_FALSE(fs::exists(memory));
}
