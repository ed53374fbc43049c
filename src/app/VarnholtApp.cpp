#include "app/VarnholtApp.h"

#include "app/AppWindowDelegate.h"
#include "look/AlertLook.h"
#include "language/AppLanguage.h"
#include "platform/BWKProduct.h"
#include "platform/BWKVersion.h"
#include "platform/OwnBundle.h"
#include "updates/AppUpdates.h"
#include "updates/CheckUpdatesMenu.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

VarnholtApp::VarnholtApp()
{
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
    VarnholtApp app;
    return QApplication::exec();
}

QMenu* VarnholtApp::makeApplicationMenu(QWidget* parent, AppUpdates* updates)
{
    auto* menu = new QMenu(QString::fromLatin1(BWKProduct::name), parent);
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
    QObject::connect(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed, menu, retitle);
    return menu;
}

void VarnholtApp::showAbout(QWidget* parent)
{
    const auto bundle = OwnBundle::url();
    auto* panel = new QMessageBox(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(AppLanguage::choose("Über parVELA", "About parVELA"));
    panel->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    panel->setText(QStringLiteral("<b>parVELA</b>"));
    panel->setInformativeText(QStringLiteral("Version ") + QString::fromStdString(BWKVersion::of(bundle)) + QStringLiteral(" (")
                              + QString::fromStdString(BWKVersion::buildOf(bundle)) + QStringLiteral(")\n")
                              + AppLanguage::choose("Deine Apps. Klar verschlankt.", "Your apps. Cleanly trimmed."));
    panel->setStandardButtons(QMessageBox::Ok);
    AlertLook::apply(panel);
    panel->show();
}
