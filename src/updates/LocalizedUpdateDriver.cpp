#include "updates/LocalizedUpdateDriver.h"

#include "look/AppLanguage.h"
#include "platform/OwnBundle.h"
#include "scan/PathPolicy.h"
#include "updates/BWKProduct.h"
#include "updates/ReleaseNotesView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

constexpr int stackWidth = LocalizedUpdateDriver::panelWidth - 2 * 24;
constexpr int progressSteps = 1000;   // a determinate bar shows fractions in thousandths

QString bundleString(const char* key)
{
    const auto value = PathPolicy::bundleInfo(OwnBundle::url()).string(key);
    return value ? QString::fromStdString(*value) : QStringLiteral("?");
}

QLabel* wrappingLabel(const QString& text, int pixelSize, bool bold)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setMaximumWidth(stackWidth);
    return label;
}

void showFraction(QProgressBar* bar, double fraction)
{
    bar->setRange(0, progressSteps);
    bar->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * progressSteps)));
}

} // namespace

UpdatePanel::UpdatePanel(LocalizedUpdateDriver* driver)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      driver_(driver)
{
}

void UpdatePanel::closeEvent(QCloseEvent* event)
{
    // Accepted even though the driver says "do not close": the driver has already hidden the
    // panel, and a refused close would also refuse quitting the application.
    event->accept();
    if (LocalizedUpdateDriver* driver = std::exchange(driver_, nullptr))
        driver->windowShouldClose();
}

void UpdatePanel::reject()
{
    close();
}

LocalizedUpdateDriver::LocalizedUpdateDriver(QSettings* defaults, std::optional<QString> version,
                                             std::optional<QString> build, QObject* parent)
    : QObject(parent), openURL([](const QUrl& url) { QDesktopServices::openUrl(url); }), defaults_(defaults),
      productName_(QString::fromLatin1(BWKProduct::name)),
      installedVersion_(version ? *version : bundleString("CFBundleShortVersionString")),
      installedBuild_(build ? *build : bundleString("CFBundleVersion"))
{
}

LocalizedUpdateDriver::~LocalizedUpdateDriver()
{
    dismissPanel();
}

QString LocalizedUpdateDriver::text(const QString& de, const QString& en) const
{
    return AppLanguage::choose(AppLanguage::english(defaults_), de, en);
}

QString LocalizedUpdateDriver::installedDescription() const
{
    return productName_ + QLatin1Char(' ') + installedVersion_ + QStringLiteral(" (Build ") + installedBuild_ +
           QLatin1Char(')');
}

// --- panels -------------------------------------------------------------------------------------

void LocalizedUpdateDriver::present(const QString& heading, const QString& message, std::vector<Button> buttons,
                                    Action onClose, bool progressing, bool releaseNotes)
{
    dismissPanel();
    heading_ = heading;
    message_ = message;
    buttonTitles_.clear();
    actions_.clear();
    for (auto& [title, action] : buttons) {
        buttonTitles_.push_back(title);
        actions_.push_back(std::move(action));
    }
    closeAction_ = std::move(onClose);

    auto* panel = new UpdatePanel(this);
    panel->setWindowTitle(productName_);
    auto* stack = new QWidget(panel);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(wrappingLabel(heading, 18, true));
    column->addWidget(wrappingLabel(message, 13, false));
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
    auto* row = new QBoxLayout(buttonTitles_.size() >= 3 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (int index = 0; index < int(buttonTitles_.size()); ++index) {
        auto* button = new QPushButton(buttonTitles_[index]);
        button->setProperty("tag", index);
        button->setAutoDefault(false);
        button->setDefault(index == 0);   // Return presses the first button
        connect(button, &QPushButton::clicked, this, [this, index] { choose(index); });
        row->addWidget(button, 0, Qt::AlignLeft);
    }
    column->addLayout(row);

    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(stackWidth) : column->totalSizeHint().height();
    stack->setGeometry(24, 24, stackWidth, height);
    panel->setFixedSize(panelWidth, std::max(height + 48, 150));

    window_ = panel;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void LocalizedUpdateDriver::dismissPanel()
{
    if (UpdatePanel* panel = window_) {
        panel->release();
        panel->hide();
        panel->deleteLater();
    }
    window_ = nullptr;
    actions_.clear();
    closeAction_ = nullptr;
    progress_ = nullptr;
    notes_ = nullptr;   // the view holds only rich text; nothing is loading
}

void LocalizedUpdateDriver::choose(int index)
{
    if (index < 0 || index >= int(actions_.size()))
        return;
    Action action = std::move(actions_[size_t(index)]);
    dismissPanel();
    if (action)
        action();
}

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
    if (expected_ == 0 || !progress_)
        return;
    showFraction(progress_, std::min(double(received_) / double(expected_), 1.0));
}

void LocalizedUpdateDriver::offer(const QString& version, bool informationOnly, const QUrl& infoURL, bool critical,
                                  std::function<void(UpdateChoice)> reply)
{
    std::vector<Button> buttons;
    if (informationOnly)
        buttons.emplace_back(text(QStringLiteral("Weitere Informationen"), QStringLiteral("More information")),
                             [this, infoURL, reply] {
                                 if (infoURL.isValid() && !infoURL.isEmpty())
                                     openURL(infoURL);
                                 reply(UpdateChoice::dismiss);
                             });
    else
        buttons.emplace_back(text(QStringLiteral("Installieren"), QStringLiteral("Install")),
                             [reply] { reply(UpdateChoice::install); });
    buttons.emplace_back(text(QStringLiteral("Später erinnern"), QStringLiteral("Remind me later")),
                         [reply] { reply(UpdateChoice::dismiss); });
    if (!critical)
        buttons.emplace_back(text(QStringLiteral("Version überspringen"), QStringLiteral("Skip version")),
                             [reply] { reply(UpdateChoice::skip); });
    present(text(QStringLiteral("Ein Update ist verfügbar"), QStringLiteral("An update is available")),
            productName_ + QStringLiteral(" · Version ") + version, std::move(buttons),
            [reply] { reply(UpdateChoice::dismiss); }, false, true);
}

// --- the updater's callbacks --------------------------------------------------------------------

void LocalizedUpdateDriver::askPermission(std::function<void(UpdatePermission)> reply)
{
    const auto answer = [reply](bool automatic) { return [reply, automatic] { reply({automatic, false}); }; };
    present(text(QStringLiteral("Automatisch nach Updates suchen?"), QStringLiteral("Check for updates automatically?")),
            text(QStringLiteral("Du entscheidest weiterhin, wann ein Update installiert wird."),
                 QStringLiteral("You still choose when to install an update.")),
            {{text(QStringLiteral("Erlauben"), QStringLiteral("Allow")), answer(true)},
             {text(QStringLiteral("Nicht jetzt"), QStringLiteral("Not now")), answer(false)}},
            answer(false), false, false);
}

void LocalizedUpdateDriver::showCheckStarted(std::function<void()> cancel)
{
    present(text(QStringLiteral("Updates werden gesucht …"), QStringLiteral("Checking for updates…")), productName_,
            {{text(QStringLiteral("Abbrechen"), QStringLiteral("Cancel")), cancel}}, cancel, true, false);
}

void LocalizedUpdateDriver::showUpdateFound(const UpdateItem& item, std::function<void(UpdateChoice)> reply)
{
    offer(item.displayVersion, item.informationOnly, item.infoURL, item.critical, std::move(reply));
    if (!item.embeddedNotes.isEmpty() && notes_)
        notes_->showHtml(item.embeddedNotes);
}

void LocalizedUpdateDriver::showReleaseNotes(const QByteArray& data, const QString& mimeType, const QString& encoding,
                                             const QUrl&)
{
    if (notes_)
        notes_->showData(data, mimeType.isEmpty() ? QStringLiteral("text/html") : mimeType,
                         encoding.isEmpty() ? QStringLiteral("utf-8") : encoding);
}

void LocalizedUpdateDriver::showReleaseNotesFailed(const UpdateError&)
{
    if (notes_)
        notes_->showHtml(QStringLiteral("<p>") +
                         text(QStringLiteral("Die Versionshinweise konnten nicht geladen werden."),
                              QStringLiteral("The release notes could not be loaded.")) +
                         QStringLiteral("</p>"));
}

void LocalizedUpdateDriver::showNoUpdate(const UpdateError& error, std::function<void()> acknowledgement)
{
    bool isNumber = false;
    int reason = error.userInfo.value(QString::fromLatin1(UpdateError::reasonKey)).toInt(&isNumber);
    if (!isNumber)
        reason = 0;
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
    present(heading, first + QLatin1Char(' ') + installedDescription() + QStringLiteral(". ") + second,
            {{QStringLiteral("OK"), acknowledgement}}, acknowledgement, false, false);
}

void LocalizedUpdateDriver::showError(const UpdateError& error, std::function<void()> acknowledgement)
{
    QString message;
    if (error.domain == QLatin1String("Brindlewerk.Update"))
        message = text(QStringLiteral("Bitte den laufenden Vorgang abschließen und danach erneut nach Updates suchen."),
                       QStringLiteral("Please finish the current operation, then check for updates again."));
    else if (error.code == 3001 || error.code == 3002)
        message = text(QStringLiteral("Das Update konnte nicht sicher geprüft werden und wurde nicht installiert. Bitte später erneut versuchen."),
                       QStringLiteral("The update could not be securely verified and was not installed. Please try again later."));
    else if (error.code == 1003)
        message = text(QStringLiteral("Bitte die App vollständig beenden, im Finder nach Programme ziehen und dort erneut starten."),
                       QStringLiteral("Please quit the app, drag it to Applications in Finder, then launch it from there."));
    else
        message = text(QStringLiteral("Das Update konnte nicht abgeschlossen werden. Bitte Internetverbindung und Installation in Programme prüfen und erneut versuchen."),
                       QStringLiteral("The update could not be completed. Please check your connection and installation in Applications, then try again."));
    present(text(QStringLiteral("Aktualisierung nicht möglich"), QStringLiteral("Unable to update")), message,
            {{QStringLiteral("OK"), acknowledgement}}, acknowledgement, false, false);
}

void LocalizedUpdateDriver::showDownloadStarted(std::function<void()> cancel)
{
    expected_ = 0;
    received_ = 0;
    present(text(QStringLiteral("Update wird geladen …"), QStringLiteral("Downloading update…")), productName_,
            {{text(QStringLiteral("Abbrechen"), QStringLiteral("Cancel")), cancel}}, cancel, true, false);
}

void LocalizedUpdateDriver::showExpectedLength(std::uint64_t bytes)
{
    expected_ = bytes;
    updateDownloadProgress();
}

void LocalizedUpdateDriver::showBytesReceived(std::uint64_t bytes)
{
    received_ += bytes;   // unsigned: wraps instead of failing
    updateDownloadProgress();
}

void LocalizedUpdateDriver::showExtractionStarted()
{
    present(text(QStringLiteral("Update wird vorbereitet …"), QStringLiteral("Preparing update…")),
            text(QStringLiteral("Die heruntergeladene Datei wird geprüft und entpackt."),
                 QStringLiteral("The downloaded file is being verified and extracted.")),
            {}, nullptr, true, false);
}

void LocalizedUpdateDriver::showExtractionProgress(double fraction)
{
    if (progress_)
        showFraction(progress_, std::isnan(fraction) ? 0.0 : fraction);
}

void LocalizedUpdateDriver::showReadyToInstall(std::function<void(UpdateChoice)> reply)
{
    present(text(QStringLiteral("Bereit zur Installation"), QStringLiteral("Ready to install")),
            text(QStringLiteral("Die App wird für das Update beendet und danach wieder geöffnet."),
                 QStringLiteral("The app will quit for the update and reopen afterwards.")),
            {{text(QStringLiteral("Installieren und neu starten"), QStringLiteral("Install and relaunch")),
              [reply] { reply(UpdateChoice::install); }},
             {text(QStringLiteral("Abbrechen"), QStringLiteral("Cancel")), [reply] { reply(UpdateChoice::skip); }}},
            [reply] { reply(UpdateChoice::skip); }, false, false);
}

void LocalizedUpdateDriver::showInstalling(bool applicationTerminated, std::function<void()> retryTermination)
{
    std::vector<Button> buttons;
    if (!applicationTerminated)
        buttons.emplace_back(text(QStringLiteral("App beenden und fortfahren"), QStringLiteral("Quit app and continue")),
                             std::move(retryTermination));
    present(text(QStringLiteral("Update wird installiert …"), QStringLiteral("Installing update…")),
            text(QStringLiteral("Bitte einen Moment warten."), QStringLiteral("Please wait a moment.")), std::move(buttons),
            nullptr, true, false);
}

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

void LocalizedUpdateDriver::dismiss()
{
    dismissPanel();
}
