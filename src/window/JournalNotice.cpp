/*
 * Settles the journals of interrupted runs on a worker thread, then shows one notice on the GUI
 * thread. present() starts the work and queues show() through the application object, since
 * widgets may not be touched from the worker. The journals that were read travel with the notice
 * and are dismissed when it finishes.
 */
#include "window/JournalNotice.h"

#include "language/AppLanguage.h"
#include "window/BackupTexts.h"
#include "window/CleanupCompletionPresenter.h"

#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

namespace JournalNotice {

namespace {

void show(const CleanupJournal::CutOff& cutOff, std::function<void(const CleanupJournal::Leftover&)> openBackups)
{
    const CleanupJournal::Leftover* leftover = &cutOff.leftover;
    const bool english = AppLanguage::english();
    auto& presenter = CleanupCompletionPresenter::shared();
    // The alert open beforehand is remembered to tell whether present() really put up a new one.
    // If not, the function returns without connecting anything and the journals stay for a later
    // start.
    const QMessageBox* earlier = presenter.activeAlert();
    presenter.present(BackupTexts::interruptedTitle(english),
                      BackupTexts::interruptedMessage(*leftover, english),
                      BackupTexts::viewBackups(english));
    QMessageBox* notice = presenter.activeAlert();
    if (!notice || notice == earlier)
        return;
    // Bundle names are the user's file names: "<b>" in one is text, never markup.
    if (auto* message = notice->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        message->setTextFormat(Qt::PlainText);
    // The handler does not look at the dialog's result, so any way of finishing counts as an
    // answer. A notice destroyed without finishing dismisses nothing.
    QObject::connect(notice, &QDialog::finished, notice,
                     // Only the journals read now are answered: a run started meanwhile keeps its own.
                     [read = cutOff.journals, found = *leftover, openBackups = std::move(openBackups)] {
                         for (const auto& journal : read)
                             CleanupJournal::dismiss(journal);
                         if (openBackups)
                             openBackups(found);
                     });
}

} // namespace

void present(const std::filesystem::path& journals, std::function<void(const CleanupJournal::Leftover&)> openBackups)
{
    QPointer<QObject> application(qApp);
    // mutable lets the captured values be moved onward; in a const lambda std::move would copy
    // them.
    WorkerThread::startDetached([journals, openBackups = std::move(openBackups), application]() mutable {
        std::optional<CleanupJournal::CutOff> cutOff = CleanupJournal::settleCutOffRuns(journals);
        if (!cutOff || !application)
            return;
        QMetaObject::invokeMethod(
            application, [cutOff = std::move(*cutOff), openBackups = std::move(openBackups)]() mutable {
                show(cutOff, std::move(openBackups));
            },
            Qt::QueuedConnection);
    });
}

} // namespace JournalNotice
