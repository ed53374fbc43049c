/*
 * Starts the program in a fixed order: application names, update controller, menu, delegate, and
 * the window on the first turn of the event loop. The menu is built without a parent and owned
 * here, while the delegate only shows it, so the delegate is destroyed first. The menu's Quit item
 * asks the application to quit like any other request, which leaves the decision to the delegate's
 * event filter.
 */
#include "app/VarnholtApp.h"

#include "app/AppWindowDelegate.h"
#include "look/AlertLook.h"
#include "look/MenuLook.h"
#include "language/AppLanguage.h"
#include "platform/BWKProduct.h"
#include "platform/BWKVersion.h"
#include "platform/OwnBundle.h"
#include "updates/AppUpdates.h"
#include "updates/CheckUpdatesMenu.h"
#include "window/ContentView.h"

#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

VarnholtApp::VarnholtApp()
{
    // These names come first because a default-constructed QSettings derives its storage place
    // from them, and the window's saved frame is read that way.
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlewerk"));
    QCoreApplication::setApplicationName(QString::fromLatin1(BWKProduct::name));
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(BWKProduct::name));
    // The update controller comes up before the window: its first question may open a panel that
    // joins the window once the delegate has built it.
    AppUpdates& updates = AppUpdates::shared();
    menu_.reset(makeApplicationMenu(nullptr, &updates));
    ContentView::Options options;
    options.updates = &updates;
    delegate_ = std::make_unique<AppWindowDelegate>(std::move(options), menu_.get());
    // The delegate is the timer's context: if it is destroyed before the event loop runs, the call
    // is dropped.
    QTimer::singleShot(0, delegate_.get(), &AppWindowDelegate::launchFinished);
}

VarnholtApp::~VarnholtApp()
{
    // The window (and its menu bar) goes before the menu it shows.
    delegate_.reset();
}

int VarnholtApp::main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Declared after the QApplication and so destroyed before it; widgets must not outlive the
    // application object.
    VarnholtApp app;
    return QApplication::exec();
}

QMenu* VarnholtApp::makeApplicationMenu(QWidget* parent, AppUpdates* updates)
{
    auto* menu = new QMenu(QString::fromLatin1(BWKProduct::name), parent);
    MenuLook::apply(menu);
    // Created without text; `retitle` fills it in below, as it does for Quit, now and at each
    // language change.
    QAction* about = menu->addAction(QString());
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, menu, [] { showAbout(QApplication::activeWindow()); });
    menu->addAction(new CheckUpdatesMenu(menu, updates));
    menu->addSeparator();
    QAction* quit = menu->addAction(QString());
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    const auto retitle = [about, quit] {
        about->setText(AppLanguage::choose("Über parVELA", "About parVELA"));
        quit->setText(AppLanguage::choose("parVELA beenden", "Quit parVELA"));
    };
    retitle();
    // With the menu as context, the connection ends when the menu is deleted, so the captured
    // actions are not used after that.
    QObject::connect(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed, menu, retitle);
    return menu;
}

namespace {
constexpr int aboutIconSide = 80;
} // namespace

void VarnholtApp::showAbout(QWidget* parent)
{
    const auto bundle = OwnBundle::url();
    auto* panel = new QMessageBox(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(AppLanguage::choose("Über parVELA", "About parVELA"));
    // The product icon the window shows, large, rather than whatever small icon the desktop last set.
    const double ratio = panel->devicePixelRatioF();
    // Scaled in device pixels and then marked with the ratio: at a ratio of 2 the image fits 160 ×
    // 160 pixels but takes up 80 × 80 on screen, and so stays sharp.
    QPixmap icon = ContentView::appIconImage(bundle).scaled(QSize(aboutIconSide, aboutIconSide) * ratio,
                                                          Qt::KeepAspectRatio, Qt::SmoothTransformation);
    icon.setDevicePixelRatio(ratio);
    panel->setIconPixmap(icon);
    panel->setText(QStringLiteral("<b>parVELA</b>"));
    panel->setInformativeText(QStringLiteral("Version ") + QString::fromStdString(BWKVersion::of(bundle)) + QStringLiteral(" (")
                              + QString::fromStdString(BWKVersion::buildOf(bundle)) + QStringLiteral(")\n")
                              + AppLanguage::choose("Deine Apps. Klar verschlankt.", "Your apps. Cleanly trimmed."));
    panel->setStandardButtons(QMessageBox::Ok);
    // If the message box is not laid out as a grid, the cast gives null and the default spacing
    // stays.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
        grid->setContentsMargins(28, 26, 28, 22);
        grid->setHorizontalSpacing(20);
        grid->setVerticalSpacing(12);
    }
    AlertLook::apply(panel);
    panel->show();
}
