// The update card as the Info view shows it: inside the window's work panel.
#include "WidgetTestSupport.h"

#include "language/AppLanguage.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"
#include "updates/AppUpdateCard.h"
#include "updates/AppUpdates.h"
#include "updates/engine/UpdateSignature.h"
#include "window/GlassView.h"

#include <QColor>
#include <QPalette>
#include <QSettings>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Any Ed25519 public key: the feed it would check is never contacted.
constexpr const char* untouchedFeedKey = "cWyTegtWQX4Gzz2MfxyGYWzPnAn3UTV79fd2I6DpPXE=";

// A bundle with version keys and a feed, as the program's own would be.
fs::path updatableBundle(const fs::path& folder)
{
    // Written below the caller's folder, which must outlive the returned path. The feed address
    // points to this machine, so even an accidental check would not leave it.
    BundleBuilder bundle(folder / "parVELA.app");
    bundle.info({{"CFBundleIdentifier", std::string("com.example.parvela.fixture")},
                 {"CFBundleExecutable", std::string("parVELA")},
                 {"CFBundleShortVersionString", std::string("2.3")},
                 {"CFBundleVersion", std::string("41")},
                 {"BWKUpdateFeedURL", std::string("http://127.0.0.1:1/feed.xml")},
                 {"BWKUpdatePublicEDKey", std::string(untouchedFeedKey)}})
        .file("Contents/MacOS/parVELA", std::string("#!/bin/sh\n"))
        .executableBit("Contents/MacOS/parVELA");
    return bundle.path();
}

} // namespace

// Saves a picture of the card for each language to be looked at. The assertions cover the setup
// and the writing of the files; no pixels are compared.
TEST(UpdateCardPanel, RendersTheCardInBothLanguages)
{
    clearSettings();
    // Set before AppUpdates is created, so that it finds automatic checks switched off from the
    // start.
    QSettings().setValue(QStringLiteral("Updates/automaticChecks"), false);
    // Checks the fixture first: a malformed key fails here, with a clearer cause than the
    // canCheck() test below.
    ASSERT_TRUE(UpdateSignature::isPublicKey(QString::fromLatin1(untouchedFeedKey)));
    TempDir dir;
    const fs::path bundle = updatableBundle(dir.path());
    AppUpdates updates(AppUpdates::Setup{bundle, {}, std::nullopt, std::nullopt});
    ASSERT_TRUE(updates.canCheck());
    const fs::path renderings = renderingsFolder() / "updates";
    fs::create_directories(renderings);
    for (const char* language : {"de", "en"}) {
        AppLanguage::set(QString::fromLatin1(language));
        // A new panel and card for each language, built after the language is set.
        WorkPanel panel(18);
        panel.setAutoFillBackground(false);
        // White text on a dark window colour, so the card is readable in the picture whatever the
        // system's appearance.
        QPalette dark = panel.palette();
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::Window, QColor(30, 32, 34));
        panel.setPalette(dark);
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(18, 18, 18, 18);
        // The layout makes the card a child of the panel, which deletes it at the end of the
        // round. `updates` lives outside the loop and outlasts each card.
        layout->addWidget(new AppUpdateCard(&updates, bundle));
        // The width is fixed and the height follows the content, so it is asked for after the card
        // has been added.
        panel.resize(520, panel.sizeHint().height());
        panel.show();
        const fs::path file = renderings / (std::string("card-") + language + ".png");
        EXPECT_TRUE(panel.grab().save(QString::fromStdString(file.string())));
    }
}
