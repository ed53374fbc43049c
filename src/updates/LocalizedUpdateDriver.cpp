/*
 * Shows the updater's steps as one panel at a time and passes the user's answer back through the
 * callbacks it was given. A step hands present() a function that makes the words, the button
 * actions in the same order and an action for closing; present() removes the earlier panel and
 * builds the new one. choose() and windowShouldClose() take their action out, dismiss the panel
 * and only then run it, so an action may open the next panel. The wording function is kept so that
 * reword() can change the language of an open panel without ending its step.
 */
#include "updates/LocalizedUpdateDriver.h"

#include "look/AlertLook.h"
#include "language/AppLanguage.h"
#include "look/GlassStyle.h"
#include "platform/BWKProduct.h"
#include "platform/BWKVersion.h"
#include "platform/OwnBundle.h"
#include "updates/ReleaseNotesView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// The panel's width less the 24 pixel margin on both sides; fitPanel() places the stack with the
// same margin.
constexpr int stackWidth = LocalizedUpdateDriver::panelWidth - 2 * 24;
constexpr int progressSteps = 1000;   // a determinate bar shows fractions in thousandths

// Plain text, so that markup characters in a version or message appear as they are. The fixed
// maximum width makes the wrapping agree with the height fitPanel() measures.
QLabel* wrappingLabel(const QString& text, int pixelSize, bool bold)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(GlassStyle::systemFont(pixelSize, bold ? QFont::Bold : QFont::Normal));
    label->setMaximumWidth(stackWidth);
    return label;
}

void showFraction(QProgressBar* bar, double fraction)
{
    // Also ends the indeterminate state, which is the range 0 to 0 set by present().
    bar->setRange(0, progressSteps);
    // 0.256 gives 256 and 1.7 is held at 1000. NaN passes through the clamp, so callers must keep
    // it out.
    bar->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * progressSteps)));
}

} // namespace

UpdatePanel::UpdatePanel(LocalizedUpdateDriver* driver, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      driver_(driver)
{
    // Watches the main window so that eventFilter() can lift the panel above it again.
    if (mainWindow)
        mainWindow->installEventFilter(this);
}

// Moves an open panel to a main window that came up later. Null leaves the panel with the parent
// it has.
void UpdatePanel::attachTo(QWidget* mainWindow)
{
    if (!mainWindow || parentWidget() == mainWindow)
        return;
    // Read before setParent(), which hides the panel and may change its position.
    const QPoint at = pos();
    const bool shown = isVisible();
    setParent(mainWindow, windowFlags());   // hides the panel; shown again below
    move(at);
    // The filter on an earlier parent need not be removed: eventFilter() acts only on events of
    // the current parent.
    mainWindow->installEventFilter(this);
    if (shown) {
        show();
        raise();
    }
}

bool UpdatePanel::eventFilter(QObject* watched, QEvent* event)
{
    // Shown or activated after the panel, the main window would cover it where no window manager
    // keeps a dialog above its window.
    if (watched == parentWidget() && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate))
        QTimer::singleShot(0, this, [this] {
            // Runs after the main window has finished handling its event. The panel may have been
            // dismissed by then, and raising is meant only for a visible one.
            if (isVisible())
                raise();
        });
    return QDialog::eventFilter(watched, event);
}

void UpdatePanel::closeEvent(QCloseEvent* event)
{
    // Accepted even though the driver says "do not close": the driver has already hidden the
    // panel, and a refused close would also refuse quitting the application.
    event->accept();
    // The pointer is taken out before the call, so a second close event finds null and the driver
    // is told only once.
    if (LocalizedUpdateDriver* driver = std::exchange(driver_, nullptr))
        driver->windowShouldClose();
}

// Escape reaches a dialog as reject(), which by default hides it without a close event. Going
// through close() makes Escape run the close action too. There is no loop, because closeEvent()
// does not call the base class, which would reject again.
void UpdatePanel::reject()
{
    close();
}

// Version and build come from the running program's bundle only when they are absent; an empty
// string that was passed is kept as it is.
LocalizedUpdateDriver::LocalizedUpdateDriver(QSettings* defaults, std::optional<QString> version,
                                             std::optional<QString> build, QObject* parent)
    : QObject(parent), openURL([](const QUrl& url) { QDesktopServices::openUrl(url); }), defaults_(defaults),
      productName_(QString::fromLatin1(BWKProduct::name)),
      installedVersion_(version ? *version : shown(BWKVersion::shortVersionIn(OwnBundle::url()))),
      installedBuild_(build ? *build : shown(BWKVersion::buildIn(OwnBundle::url())))
{
    connect(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed, this, &LocalizedUpdateDriver::reword);
}

LocalizedUpdateDriver::~LocalizedUpdateDriver()
{
    // Takes the panel down without running any action, so a reply still waiting for the user is
    // dropped.
    dismissPanel();
}

QString LocalizedUpdateDriver::shown(const std::optional<std::string>& versionOrBuild)
{
    return versionOrBuild ? QString::fromStdString(*versionOrBuild) : QStringLiteral("?");
}

void LocalizedUpdateDriver::setMainWindow(QWidget* mainWindow)
{
    if (mainWindow_ == mainWindow)
        return;
    // Stored for the panels to come, while a panel already open is moved over at once. With null,
    // later panels have no parent and the open one stays where it is.
    mainWindow_ = mainWindow;
    if (window_)
        window_->attachTo(mainWindow);
}

// The language is looked up at each call, so a text kept from an earlier call does not follow a
// change; panel words are therefore made inside wording functions.
QString LocalizedUpdateDriver::text(const QString& de, const QString& en) const
{
    return AppLanguage::choose(AppLanguage::english(defaults_), de, en);
}

QString LocalizedUpdateDriver::installedDescription() const
{
    // Version 2.1 with build 210 ends in "2.1 (Build 210)" after the product name.
    return productName_ + QLatin1Char(' ') + installedVersion_ + QStringLiteral(" (Build ") + installedBuild_ +
           QLatin1Char(')');
}

// --- panels -------------------------------------------------------------------------------------

void LocalizedUpdateDriver::present(const QString& heading, const QString& message, std::vector<Button> buttons,
                                    Action onClose, bool progressing, bool releaseNotes)
{
    // Splits each button into title and action at the same index. The fixed texts are wrapped in a
    // wording that returns them unchanged, so reword() has no effect on such a panel's words.
    QStringList titles;
    std::vector<Action> actions;
    for (auto& [title, action] : buttons) {
        titles << title;
        actions.push_back(std::move(action));
    }
    present([heading, message, titles] { return PanelWords{heading, message, titles}; }, std::move(actions),
            std::move(onClose), progressing, releaseNotes);
}

// Builds and shows a panel in place of the one before. Titles and actions are paired by index, so
// the wording must return its titles in the order of the actions, and equally many at every call.
void LocalizedUpdateDriver::present(Wording wording, std::vector<Action> actions, Action onClose, bool progressing,
                                    bool releaseNotes, bool modal)
{
    // Clears the fields filled below, so it has to come first. The arguments are held by value and
    // survive it; the earlier panel's actions are dropped without being run.
    dismissPanel();
    wording_ = std::move(wording);
    const PanelWords words = wording_();
    heading_ = words.heading;
    message_ = words.message;
    buttonTitles_ = words.buttons;
    actions_ = std::move(actions);
    closeAction_ = std::move(onClose);

    auto* panel = new UpdatePanel(this, mainWindow_);
    panel->setWindowTitle(productName_);
    // Before the main window exists only the whole application can wait for the answer.
    if (modal)
        panel->setWindowModality(mainWindow_ ? Qt::WindowModal : Qt::ApplicationModal);
    // Not in a layout of the panel: fitPanel() sets its geometry and the panel's size by hand.
    stack_ = new QWidget(panel);
    auto* column = new QVBoxLayout(stack_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    headingLabel_ = wrappingLabel(heading_, 18, true);
    messageLabel_ = wrappingLabel(message_, 13, false);
    column->addWidget(headingLabel_);
    column->addWidget(messageLabel_);
    if (progressing) {
        progress_ = new QProgressBar;
        progress_->setRange(0, 0);   // indeterminate, animating
        progress_->setTextVisible(false);
        column->addWidget(progress_);
    }
    if (releaseNotes) {
        notes_ = new ReleaseNotesView;
        notes_->setFixedHeight(210);
        column->addWidget(notes_);
    }
    // Three or more buttons stand in a column, fewer in a row: an offer with install, remind and
    // skip is stacked, a critical one without skip is not.
    auto* row = new QBoxLayout(buttonTitles_.size() >= 3 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (int index = 0; index < int(buttonTitles_.size()); ++index) {
        auto* button = new QPushButton(buttonTitles_[index]);
        button->setProperty("tag", index);
        // In a dialog a push button is otherwise auto-default, and Return would press whichever
        // one has the focus instead of the first.
        button->setAutoDefault(false);
        button->setDefault(index == 0);   // Return presses the first button
        connect(button, &QPushButton::clicked, this, [this, index] { choose(index); });
        row->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);   // green and standard buttons differ by a pixel
        buttons_.push_back(button);
    }
    column->addLayout(row);

    window_ = panel;
    // Styled first, measured then: the styled buttons are taller than the plain ones, and a panel
    // measured before would squeeze the message and cut its lines at the top and bottom.
    AlertLook::apply(panel);
    fitPanel();
    // Needs the final size, so it follows fitPanel(). With 1000 pixels available from 0 and a
    // panel 400 wide, the left edge is 499 - 199 = 300.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void LocalizedUpdateDriver::fitPanel()
{
    QLayout* column = stack_->layout();
    // Drops the sizes cached for the old texts; reword() changes labels just before calling this.
    column->invalidate();
    // Wrapped labels grow taller as the width shrinks, so the height is asked for at the width the
    // stack really gets.
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(stackWidth) : column->totalSizeHint().height();
    stack_->setGeometry(24, 24, stackWidth, height);
    // Adds the margin above and below and keeps a minimum: a stack of 300 gives 348, one of 60
    // gives 150 rather than 108.
    window_->setFixedSize(panelWidth, std::max(height + 48, 150));
}

// Changes the words of the open panel in place. Actions, progress and loaded release notes stay,
// so a language change neither answers nor restarts the step.
void LocalizedUpdateDriver::reword()
{
    if (!window_ || !wording_)
        return;
    const PanelWords words = wording_();
    heading_ = words.heading;
    message_ = words.message;
    buttonTitles_ = words.buttons;
    headingLabel_->setText(heading_);
    messageLabel_->setText(message_);
    // Bounded by both lists, so a wording that returns fewer titles leaves the remaining buttons
    // as they were.
    for (std::size_t index = 0; index < buttons_.size() && index < std::size_t(buttonTitles_.size()); ++index)
        buttons_[index]->setText(buttonTitles_[qsizetype(index)]);
    // The failure text is the driver's own and must follow the language; notes that did load are
    // left as they came.
    if (notesFailed_)
        showNotesFailure();
    fitPanel();
}

// Ends the current panel without running its actions; whoever needs one must take it out
// beforehand. Without a panel it merely resets the fields.
void LocalizedUpdateDriver::dismissPanel()
{
    if (UpdatePanel* panel = window_) {
        panel->release();
        panel->hide();
        // Deleted later, because this can run inside the panel's own close event or a click of one
        // of its buttons, and both still use the object on return.
        panel->deleteLater();
    }
    window_ = nullptr;
    actions_.clear();
    closeAction_ = nullptr;
    wording_ = nullptr;
    // These widgets die with the panel. Null pointers turn progress or release notes that arrive
    // late into calls that do nothing.
    stack_ = nullptr;
    headingLabel_ = nullptr;
    messageLabel_ = nullptr;
    buttons_.clear();
    progress_ = nullptr;
    notes_ = nullptr;   // the view holds only rich text; nothing is loading
    notesFailed_ = false;
}

void LocalizedUpdateDriver::choose(int index)
{
    // Also covers a title that has no action: pressing it does nothing and the panel stays.
    if (index < 0 || index >= int(actions_.size()))
        return;
    // Moved out first, since dismissPanel() clears the list. It runs last because it may present
    // the next panel, which a later dismissal would remove.
    Action action = std::move(actions_[size_t(index)]);
    dismissPanel();
    if (action)
        action();
}

// Runs the close action in the same order as choose(). A panel given no close action, such as
// extraction or installing, just disappears and nothing is replied.
bool LocalizedUpdateDriver::windowShouldClose()
{
    Action action = std::move(closeAction_);
    dismissPanel();
    if (action)
        action();
    return false;
}

void LocalizedUpdateDriver::updateDownloadProgress()
{
    // Without an expected length there is no fraction to show and the bar stays indeterminate.
    // This also prevents a division by zero.
    if (expected_ == 0 || !progress_)
        return;
    // 50 of 200 bytes give 0.25, which is step 250. More bytes than announced stay at the full
    // bar.
    showFraction(progress_, std::min(double(received_) / double(expected_), 1.0));
}

// Offers an update with two or three answers. An update that is only information opens its page
// instead of installing, and a critical one cannot be skipped. Closing the panel counts as being
// reminded later.
void LocalizedUpdateDriver::offer(const QString& version, bool informationOnly, const QUrl& infoURL, bool critical,
                                  std::function<void(UpdateChoice)> reply)
{
    std::vector<Action> actions;
    if (informationOnly)
        actions.push_back([this, infoURL, reply] {
            if (infoURL.isValid() && !infoURL.isEmpty())
                openURL(infoURL);
            // Replied even when there was no usable address, so the updater is not left waiting.
            reply(UpdateChoice::dismiss);
        });
    else
        actions.push_back([reply] { reply(UpdateChoice::install); });
    actions.push_back([reply] { reply(UpdateChoice::dismiss); });
    if (!critical)
        actions.push_back([reply] { reply(UpdateChoice::skip); });
    // Contains no words that differ between the languages, so it is built once and captured.
    const QString message = productName_ + QStringLiteral(" · Version ") + version;
    present(
        [this, message, informationOnly, critical] {
            // Must follow the same conditions and order as the actions above; otherwise a button
            // would run its neighbour's action.
            QStringList titles;
            titles << (informationOnly ? text(QStringLiteral("Weitere Informationen"), QStringLiteral("More information"))
                                       : text(QStringLiteral("Installieren"), QStringLiteral("Install")));
            titles << text(QStringLiteral("Später erinnern"), QStringLiteral("Remind me later"));
            if (!critical)
                titles << text(QStringLiteral("Version überspringen"), QStringLiteral("Skip version"));
            return PanelWords{text(QStringLiteral("Ein Update ist verfügbar"), QStringLiteral("An update is available")),
                              message, titles};
        },
        std::move(actions), [reply] { reply(UpdateChoice::dismiss); }, false, true);
}

// --- the updater's callbacks --------------------------------------------------------------------

void LocalizedUpdateDriver::askPermission(std::function<void(UpdatePermission)> reply)
{
    // Makes the action for one answer. Closing the panel uses the same one as "Not now", so
    // automatic checks are allowed only by pressing the first button.
    const auto answer = [reply](bool automatic) { return [reply, automatic] { reply({automatic, false}); }; };
    present(
        [this] {
            return PanelWords{
                text(QStringLiteral("Automatisch nach Updates suchen?"), QStringLiteral("Check for updates automatically?")),
                text(QStringLiteral("Du entscheidest weiterhin, wann ein Update installiert wird."),
                     QStringLiteral("You still choose when to install an update.")),
                {text(QStringLiteral("Erlauben"), QStringLiteral("Allow")),
                 text(QStringLiteral("Nicht jetzt"), QStringLiteral("Not now"))}};
        },
        {answer(true), answer(false)}, answer(false), false, false, true);
}

// The button and closing share one callback. Either way the panel is dismissed before it runs,
// which clears the other copy, so one panel cancels at most once.
void LocalizedUpdateDriver::showCheckStarted(std::function<void()> cancel)
{
    present(
        [this] {
            return PanelWords{text(QStringLiteral("Updates werden gesucht …"), QStringLiteral("Checking for updates…")),
                              productName_, {text(QStringLiteral("Abbrechen"), QStringLiteral("Cancel"))}};
        },
        {cancel}, cancel, true, false);
}

void LocalizedUpdateDriver::showUpdateFound(const UpdateItem& item, std::function<void(UpdateChoice)> reply)
{
    // Creates the panel and with it notes_, so the embedded notes can only be filled in
    // afterwards.
    offer(item.displayVersion, item.informationOnly, item.infoURL, item.critical, std::move(reply));
    if (!item.embeddedNotes.isEmpty() && notes_)
        notes_->showHtml(item.embeddedNotes);
}

void LocalizedUpdateDriver::showReleaseNotes(const QByteArray& data, const QString& mimeType, const QString& encoding,
                                             const QUrl&)
{
    // The notes can arrive after the offer was answered, when no view is left to show them.
    if (!notes_)
        return;
    // Otherwise the next language change would write the failure text over these notes.
    notesFailed_ = false;
    notes_->showData(data, mimeType.isEmpty() ? QStringLiteral("text/html") : mimeType,
                     encoding.isEmpty() ? QStringLiteral("utf-8") : encoding);
}

void LocalizedUpdateDriver::showReleaseNotesFailed(const UpdateError&)
{
    if (!notes_)
        return;
    // Remembered so that reword() can repeat the message in the new language.
    notesFailed_ = true;
    showNotesFailure();
}

// Needs notes_ to be set. showReleaseNotesFailed() checks it, and reword() relies on notesFailed_,
// which dismissPanel() resets together with the view.
void LocalizedUpdateDriver::showNotesFailure()
{
    notes_->showHtml(QStringLiteral("<p>") +
                     text(QStringLiteral("Die Versionshinweise konnten nicht geladen werden."),
                          QStringLiteral("The release notes could not be loaded.")) +
                     QStringLiteral("</p>"));
}

// Chooses the words by the reason number: 1 and 2 have their own, 3 and above share one text, and
// 0 or a negative number gets the general one.
LocalizedUpdateDriver::PanelWords LocalizedUpdateDriver::noUpdateWords(int reason) const
{
    QString heading, first, second;
    if (reason == 1) {
        heading = text(QStringLiteral("Alles aktuell!"), QStringLiteral("You’re up to date!"));
        first = text(QStringLiteral("Die aktuelle Version ist"), QStringLiteral("The current version is"));
        second = text(QStringLiteral("Du verwendest sie bereits – ein Update ist nicht nötig."),
                      QStringLiteral("You’re already using it, so there’s nothing to update."));
    } else if (reason == 2) {
        heading = text(QStringLiteral("Alles aktuell!"), QStringLiteral("You’re up to date!"));
        first = text(QStringLiteral("Du verwendest"), QStringLiteral("You’re using"));
        second = text(QStringLiteral("Deine Version ist bereits neuer als die aktuell angebotene. Ein Update ist nicht nötig."),
                      QStringLiteral("Your version is already newer than the one currently offered. There’s nothing to update."));
    } else if (reason >= 3) {
        heading = text(QStringLiteral("Kein kompatibles Update"), QStringLiteral("No compatible update"));
        first = text(QStringLiteral("Du verwendest"), QStringLiteral("You’re using"));
        second = text(QStringLiteral("Die angebotene Version passt leider nicht zu diesem Mac oder seiner macOS-Version."),
                      QStringLiteral("Unfortunately, the available update isn’t compatible with this Mac or its macOS version."));
    } else {
        heading = text(QStringLiteral("Kein neues Update"), QStringLiteral("No new update"));
        first = text(QStringLiteral("Du verwendest"), QStringLiteral("You’re using"));
        second = text(QStringLiteral("Zurzeit ist kein neueres Update für deinen Mac verfügbar."),
                      QStringLiteral("There’s currently no newer update available for your Mac."));
    }
    // Reason 0 in English gives "You’re using", the installed product and version, a full stop and
    // then the second sentence.
    return {heading, first + QLatin1Char(' ') + installedDescription() + QStringLiteral(". ") + second,
            {QStringLiteral("OK")}};
}

void LocalizedUpdateDriver::showNoUpdate(const UpdateError& error, std::function<void()> acknowledgement)
{
    bool isNumber = false;
    // A missing or non-numeric entry leads to reason 0 and so to the general text.
    int reason = error.userInfo.value(QString::fromLatin1(UpdateError::reasonKey)).toInt(&isNumber);
    if (!isNumber)
        reason = 0;
    present([this, reason] { return noUpdateWords(reason); }, {acknowledgement}, acknowledgement, false, false);
}

// Picks a message by domain and code; the error's own text is not used. The order matters, since
// the first match wins.
QString LocalizedUpdateDriver::errorMessage(const UpdateError& error) const
{
    // The refusal that AppUpdates::requireIdle() throws. Tested before the codes, so its domain
    // alone decides.
    if (error.domain == QLatin1String("Brindlewerk.Update"))
        return text(QStringLiteral("Bitte den laufenden Vorgang abschließen und danach erneut nach Updates suchen."),
                    QStringLiteral("Please finish the current operation, then check for updates again."));
    // This test and the next look at the code alone, so they match in every domain except the one
    // handled above.
    if (error.code == 3001 || error.code == 3002)
        return text(QStringLiteral("Das Update konnte nicht sicher geprüft werden und wurde nicht installiert. Bitte später erneut versuchen."),
                    QStringLiteral("The update could not be securely verified and was not installed. Please try again later."));
    if (error.code == 1003)
        return text(QStringLiteral("Bitte die App vollständig beenden, im Finder nach Programme ziehen und dort erneut starten."),
                    QStringLiteral("Please quit the app, drag it to Applications in Finder, then launch it from there."));
    // A check that failed changed nothing; saying the update "could not be completed" would
    // suggest an update had been under way.
    const bool engine = error.domain == QLatin1String(UpdateError::engineDomain);
    if (engine && error.code == UpdateError::feedUnavailable)
        return text(QStringLiteral("Der Update-Server ist nicht erreichbar. Es wurde nichts geändert. Bitte Internetverbindung prüfen und später erneut nach Updates suchen."),
                    QStringLiteral("The update server could not be reached. Nothing was changed. Please check your connection and check for updates again later."));
    if (engine && (error.code == UpdateError::feedInvalid || error.code == UpdateError::configuration))
        return text(QStringLiteral("Die Update-Informationen konnten nicht gelesen werden. Es wurde nichts geändert. Bitte später erneut nach Updates suchen."),
                    QStringLiteral("The update information could not be read. Nothing was changed. Please check for updates again later."));
    // Everything not matched above, including engine errors with other codes.
    return text(QStringLiteral("Das Update konnte nicht abgeschlossen werden. Bitte Internetverbindung und Installation in Programme prüfen und erneut versuchen."),
                QStringLiteral("The update could not be completed. Please check your connection and installation in Applications, then try again."));
}

void LocalizedUpdateDriver::showError(const UpdateError& error, std::function<void()> acknowledgement)
{
    // The error is captured by value: the wording runs again on a language change, when the
    // caller's object may be gone.
    present(
        [this, error] {
            return PanelWords{text(QStringLiteral("Aktualisierung nicht möglich"), QStringLiteral("Unable to update")),
                              errorMessage(error), {QStringLiteral("OK")}};
        },
        {acknowledgement}, acknowledgement, false, false);
}

void LocalizedUpdateDriver::showDownloadStarted(std::function<void()> cancel)
{
    // The counters outlive a panel, so what an earlier download left must not count towards this
    // one.
    expected_ = 0;
    received_ = 0;
    present(
        [this] {
            return PanelWords{text(QStringLiteral("Update wird geladen …"), QStringLiteral("Downloading update…")),
                              productName_, {text(QStringLiteral("Abbrechen"), QStringLiteral("Cancel"))}};
        },
        {cancel}, cancel, true, false);
}

void LocalizedUpdateDriver::showExpectedLength(std::uint64_t bytes)
{
    // May come before or after the first bytes; the bar is worked out again from both counters
    // each time.
    expected_ = bytes;
    updateDownloadProgress();
}

void LocalizedUpdateDriver::showBytesReceived(std::uint64_t bytes)
{
    // The argument is the size of one piece, not the total: 100 and then 50 make 150.
    received_ += bytes;   // unsigned: wraps instead of failing
    updateDownloadProgress();
}

// Has no buttons and no close action, so closing the panel tells the updater nothing. Progress
// reported after that finds no bar and is ignored.
void LocalizedUpdateDriver::showExtractionStarted()
{
    present(
        [this] {
            return PanelWords{text(QStringLiteral("Update wird vorbereitet …"), QStringLiteral("Preparing update…")),
                              text(QStringLiteral("Die heruntergeladene Datei wird geprüft und entpackt."),
                                   QStringLiteral("The downloaded file is being verified and extracted.")),
                              {}};
        },
        {}, nullptr, true, false);
}

void LocalizedUpdateDriver::showExtractionProgress(double fraction)
{
    // NaN becomes 0 here because the clamp in showFraction() would let it through.
    if (progress_)
        showFraction(progress_, std::isnan(fraction) ? 0.0 : fraction);
}

// Cancelling and closing both reply skip at this stage, whereas closing the offer replies dismiss.
void LocalizedUpdateDriver::showReadyToInstall(std::function<void(UpdateChoice)> reply)
{
    present(
        [this] {
            return PanelWords{text(QStringLiteral("Bereit zur Installation"), QStringLiteral("Ready to install")),
                              text(QStringLiteral("Die App wird für das Update beendet und danach wieder geöffnet."),
                                   QStringLiteral("The app will quit for the update and reopen afterwards.")),
                              {text(QStringLiteral("Installieren und neu starten"), QStringLiteral("Install and relaunch")),
                               text(QStringLiteral("Abbrechen"), QStringLiteral("Cancel"))}};
        },
        {[reply] { reply(UpdateChoice::install); }, [reply] { reply(UpdateChoice::skip); }},
        [reply] { reply(UpdateChoice::skip); }, false, false);
}

void LocalizedUpdateDriver::showInstalling(bool applicationTerminated, std::function<void()> retryTermination)
{
    std::vector<Action> actions;
    // The same condition adds the title below. Once the application has ended, the panel has
    // neither button nor action.
    if (!applicationTerminated)
        actions.push_back(std::move(retryTermination));
    present(
        [this, applicationTerminated] {
            QStringList titles;
            if (!applicationTerminated)
                titles << text(QStringLiteral("App beenden und fortfahren"), QStringLiteral("Quit app and continue"));
            return PanelWords{text(QStringLiteral("Update wird installiert …"), QStringLiteral("Installing update…")),
                              text(QStringLiteral("Bitte einen Moment warten."), QStringLiteral("Please wait a moment.")),
                              titles};
        },
        std::move(actions), nullptr, true, false);
}

// Shows no panel of its own, so the acknowledgement is given at once instead of waiting for a
// click.
void LocalizedUpdateDriver::showInstalled(bool, std::function<void()> acknowledgement)
{
    dismissPanel();
    if (acknowledgement)
        acknowledgement();
}

void LocalizedUpdateDriver::bringToFront()
{
    if (window_) {
        window_->raise();
        window_->activateWindow();
    }
}

// Called by the updater to take the panel away; the pending actions are dropped, so no answer is
// sent back.
void LocalizedUpdateDriver::dismiss()
{
    dismissPanel();
}
