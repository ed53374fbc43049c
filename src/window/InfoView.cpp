/*
 * Builds a column of information cards once and words them in a separate step. The constructor
 * creates the cards for updates, kept languages, the product and the features, keeps pointers to
 * the labels it must reach again, and ends with refresh(). refresh() creates no widgets; it
 * replaces the product icon and the texts, so it can run again after a change of language. The
 * entries of features_ follow the order of featureTexts, with one more at the end whose text
 * contains the version.
 */
#include "window/InfoView.h"

#include "language/AppLanguage.h"
#include "platform/BWKProduct.h"
#include "platform/BWKVersion.h"
#include "platform/OwnBundle.h"
#include "updates/AppUpdateCard.h"
#include "window/Card.h"
#include "window/KeptLanguagesCard.h"
#include "look/StandardControlStyle.h"
#include "window/SymbolLabel.h"
#include "window/ViewStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace {

// One feature card's wording in both languages. The symbol is read once, when the card is built,
// while the headings and texts are chosen again at each refresh.
struct FeatureText {
    const char* symbol;
    const char* headingDe;
    const char* headingEn;
    const char* textDe;
    const char* textEn;
};

// The sixth text begins with the version and is assembled at refresh.
const std::array<FeatureText, 5> featureTexts{{
    {"magnifyingglass", "Erst prüfen, dann auswählen", "Scan first, then choose",
     "Scanne die Programme-Ordner und sieh, welche Apps zusätzliche Sprachressourcen oder Universal-Architekturen "
     "enthalten. Die Übersicht zeigt die gefundenen Programme und eine geschätzte Platzersparnis.",
     "Scan your Applications folders to find apps containing additional languages or Universal architectures. The "
     "overview shows the apps found and an estimated storage saving."},
    {"character.bubble", "Sprachen gezielt reduzieren", "Remove languages selectively",
     "Wähle pro App die Bereinigung zusätzlicher Sprachen. Deutsch, Englisch und benötigte Basissprachen bleiben "
     "erhalten. Apps, die nicht vollständig geprüft werden konnten, werden nicht zur Bereinigung angeboten.",
     "Choose language cleanup for individual apps. German, English and required development languages are retained. "
     "Apps that could not be fully scanned are excluded from cleanup."},
    {"cpu", "Passend zu deinem Mac", "Match your Mac",
     "Bei geeigneten Universal-Apps kannst du die auf deinem Mac nicht benötigte Architektur entfernen. Benötigter "
     "Code und Apps mit nicht geeigneten Komponenten bleiben von der Architektur-Bereinigung ausgenommen.",
     "For eligible Universal apps, remove the architecture your Mac does not need. Required code and apps with "
     "unsuitable components are excluded from architecture cleanup."},
    {"externaldrive.badge.checkmark", "Mit Sicherung und Kontrolle", "Back up and verify",
     "Aktiviere auf Wunsch eine Sicherung der Originale vor Änderungen. Vor der Bereinigung bestätigst du deine "
     "Auswahl; anschließend wird die Codesignatur geprüft. Die Änderungen betreffen die ausgewählten App-Pakete.",
     "Optionally back up originals before changes. Confirm your selection before cleanup; the code signature is "
     "checked afterward. Changes affect the selected app bundles."},
    {"eye.slash", "Deine Auswahl bleibt übersichtlich", "Keep your selection clear",
     "Ignoriere einzelne Apps über ihr Kontextmenü und nimm sie bei Bedarf wieder auf. Mit Alles auswählen und "
     "Auswahl leeren passt du die Bereinigung schnell an. Die Oberfläche ist auf Deutsch und Englisch verfügbar.",
     "Ignore individual apps from their context menu and include them again when needed. Select all and Clear "
     "selection help you adjust cleanup quickly. The interface is available in German and English."},
}};

// Starts with a space and a verb because refresh() puts "Version " and the version number in
// front: with version 1.2 the card reads "Version 1.2 zeigt die geschätzte Reduktion". A new
// wording has to continue that sentence, in the English text as well.
const char* const resultsDe =
    " zeigt die geschätzte Reduktion vorab und danach Erfolg, übersprungene Apps, Probleme und die gemessene "
    "Verkleinerung der App-Daten. Laufende ausgewählte Apps werden regulär beendet und nach der Bereinigung wieder "
    "geöffnet. Nicht beendete Apps werden übersprungen. Sicherungen sind standardmäßig aktiv und belegen zusätzlichen "
    "Speicher. Nur zuvor geöffnete Apps werden automatisch wieder gestartet; der Mac-Neustart bleibt eine freiwillige "
    "Option bei Problemen.";
const char* const resultsEn =
    " shows an estimate before cleanup, then successes, skipped apps, issues and the measured app-data reduction. "
    "Selected running apps quit normally and reopen after cleanup. Apps that do not quit are skipped. Backups are "
    "enabled by default and use additional storage. Only previously open apps are reopened automatically; restarting "
    "your Mac remains optional if problems occur.";

// Text of the card about signatures. It is kept apart from featureTexts because that card is not
// part of features_ and has its own member, seal_.
const char* const sealDe =
    "Jede App legt in ihrem Siegel fest, welche ihrer Dateien fehlen dürfen. parVELA liest dieses Siegel schon beim "
    "Scannen und bietet nur an, was die Signatur gültig lässt: Sprachordner, die das Siegel als entfernbar markiert, "
    "und Programmdateien, die ihre eigene Signatur tragen. Was für die Signatur erhalten bleibt, steht unter der "
    "jeweiligen App; Apps, bei denen nichts entfernt werden kann, erscheinen mit dem Grund in eigenen Listen.";
const char* const sealEn =
    "Every app records in its seal which of its files may be missing. parVELA reads this seal while scanning and "
    "offers only what keeps the signature valid: language folders the seal marks as removable, and program files "
    "that carry their own signature. What is kept for the signature is shown under each app; apps with nothing "
    "removable appear in their own lists with the reason.";

// Side of the product icon in device-independent pixels. The label's fixed size and the pixmap
// requested in refresh() both use it, so the icon fits its label.
constexpr int productIconSide = 80;

} // namespace

// bundle_ is declared before versionText_ and so is initialised first; the version is read from
// the finished path, including the fallback to the running program's bundle. Swapping the two
// declarations would read the version through a path that does not exist yet.
InfoView::InfoView(std::filesystem::path bundle, AppUpdates* updates, QWidget* parent)
    : QWidget(parent), bundle_(bundle.empty() ? OwnBundle::url() : std::move(bundle)),
      versionText_(QString::fromStdString(BWKVersion::of(bundle_)))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* updateCard = new Card(this);
    // Takes bundle_ and not the parameter bundle, which may have been moved from in the
    // initialiser list.
    updateCard_ = new AppUpdateCard(updates, bundle_, updateCard);
    StandardControlStyle::apply(updateCard_->automaticBox());
    updateCard->content()->addWidget(updateCard_);
    column->addWidget(updateCard);
    column->addWidget(new KeptLanguagesCard(this));

    auto* product = new Card(this);
    icon_ = new QLabel(product);
    icon_->setFixedSize(productIconSide, productIconSide);
    product->content()->addWidget(icon_);
    name_ = ViewStyle::label(ViewStyle::title(), ViewStyle::primary(), false, product);
    product->content()->addWidget(name_);
    subtitle_ = ViewStyle::label(ViewStyle::headline(), ViewStyle::primary(), true, product);
    product->content()->addWidget(subtitle_);
    version_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), false, product);
    product->content()->addWidget(version_);
    column->addWidget(product);

    // The numbers 5 and 6 here are tied to the size of featureTexts: indexes 0 to 4 take their
    // symbol from the array, and index 5 is the results card with its own symbol and a stronger
    // text colour. Adding an entry to the array means raising these numbers too, since refresh()
    // walks the whole array and indexes features_ with it.
    for (int i = 0; i < 6; ++i) {
        auto* card = new Card(this);
        const QString symbol = i < 5 ? QString::fromLatin1(featureTexts[std::size_t(i)].symbol) : QStringLiteral("checklist");
        Feature feature;
        feature.heading = new SymbolLabel(symbol, ViewStyle::headline(), ViewStyle::primary(), card);
        feature.text = ViewStyle::label(ViewStyle::body(), i < 5 ? ViewStyle::secondary() : ViewStyle::primary(0.8),
                                        true, card);
        card->content()->addWidget(feature.heading);
        card->content()->addWidget(feature.text);
        column->addWidget(card);
        features_.append(feature);
        // Index 3 is the backup and verification card, so the signature card comes fifth in this
        // group. It is not appended to features_, which keeps the indexes there equal to those of
        // featureTexts.
        if (i == 3)
            column->addWidget(makeSealCard());
    }
    refresh();
}

// Creates the card and fills seal_, but leaves its place in the column to the caller. The labels
// stay without wording until refresh() runs, so this has to be called before the constructor's
// final refresh().
Card* InfoView::makeSealCard()
{
    auto* card = new Card(this);
    seal_.heading = new SymbolLabel(QStringLiteral("lock.shield"), ViewStyle::headline(), ViewStyle::primary(), card);
    seal_.text = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), true, card);
    card->content()->addWidget(seal_.heading);
    card->content()->addWidget(seal_.text);
    return card;
}

void InfoView::refresh()
{
    // The application's icon as the window set it when it was shown.
    const QIcon icon = QApplication::windowIcon();
    // Passing the device pixel ratio keeps the icon sharp on dense screens: at a ratio of 2, an 80
    // by 80 icon is requested with 160 by 160 pixels. When no window icon is set, an empty pixmap
    // clears the label.
    icon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(productIconSide, productIconSide), devicePixelRatioF()));
    name_->setText(QString::fromLatin1(BWKProduct::name));
    subtitle_->setText(AppLanguage::choose("Programme prüfen und Speicherplatz zurückgewinnen",
                                           "Scan apps and reclaim storage space"));
    // The stored text is used again, so a refresh does not read the bundle.
    const QString& version = versionText_;
    version_->setText(QStringLiteral("Version ") + version);

    // Covers the first five cards. The sixth is worded below, because its text is put together
    // from the version and a sentence.
    for (std::size_t i = 0; i < featureTexts.size(); ++i) {
        const FeatureText& text = featureTexts[i];
        features_[qsizetype(i)].heading->setText(AppLanguage::choose(text.headingDe, text.headingEn));
        features_[qsizetype(i)].text->setText(AppLanguage::choose(text.textDe, text.textEn));
    }
    seal_.heading->setText(AppLanguage::choose("Signatur bleibt gültig", "Signature stays valid"));
    seal_.text->setText(AppLanguage::choose(sealDe, sealEn));
    // last() is the results card, as the constructor appends it after the five from the array. A
    // feature appended after it would receive this wording instead.
    features_.last().heading->setText(AppLanguage::choose("Ergebnisse klar erkennen", "Understand your results"));
    features_.last().text->setText(QStringLiteral("Version ") + version + AppLanguage::choose(resultsDe, resultsEn));
}
