/*
 * Builds the alert that tells the user what still runs and returns without waiting for an answer.
 * `show` takes heading and explanation from two helpers that switch on the same activity, so a new
 * activity needs its wording in both. The caller gets a pointer to an alert that deletes itself on
 * closing, so it must be held in a way that notices this.
 */
#include "app/QuitRefusal.h"

#include "look/AlertLook.h"
#include "language/AppLanguage.h"
#include "platform/BWKProduct.h"

#include <QMessageBox>
#include <QPushButton>

namespace QuitRefusal {

namespace {

QString heading(Activity activity)
{
    // `other` leaves the switch and takes the general wording below, as would a value outside the
    // enumeration.
    switch (activity) {
    case Activity::scan: return AppLanguage::choose("Ein Scan läuft noch", "A scan is still running");
    case Activity::cleanup: return AppLanguage::choose("Eine Bereinigung läuft noch", "A cleanup is still running");
    case Activity::other: break;
    }
    return AppLanguage::choose("Ein Vorgang läuft noch", "An operation is still running");
}

QString message(Activity activity)
{
    switch (activity) {
    case Activity::scan:
        return AppLanguage::choose("parVELA kann beendet werden, sobald der Scan abgeschlossen ist.",
                                   "parVELA can quit as soon as the scan has finished.");
    case Activity::cleanup:
        return AppLanguage::choose(
            "parVELA kann beendet werden, sobald die Bereinigung abgeschlossen ist. Ein Abbruch mittendrin könnte "
            "Apps unvollständig bereinigt zurücklassen.",
            "parVELA can quit as soon as the cleanup has finished. Stopping halfway could leave apps partly cleaned.");
    case Activity::other: break;
    }
    return AppLanguage::choose("parVELA kann beendet werden, sobald er abgeschlossen ist.",
                               "parVELA can quit as soon as it has finished.");
}

} // namespace

QMessageBox* show(QWidget* window, Activity activity)
{
    auto* alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowTitle(QString::fromLatin1(BWKProduct::name));
    alert->setIcon(QMessageBox::Information);
    alert->setText(heading(activity));
    alert->setInformativeText(message(activity));
    alert->setDefaultButton(alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    // Window-modal blocks just the parent window, so without a parent the whole application is
    // blocked instead.
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    AlertLook::apply(alert);
    alert->show();
    alert->raise();
    alert->activateWindow();
    return alert;
}

} // namespace QuitRefusal
