#include "window/JournalNotice.h"

#include "look/AppLanguage.h"
#include "window/BackupTexts.h"
#include "window/CleanupCompletionPresenter.h"

#include <QLabel>
#include <QMessageBox>

namespace JournalNotice {

bool present(const std::filesystem::path& journals, std::function<void(const CleanupJournal::Leftover&)> openBackups)
{
    const std::optional<CleanupJournal::CutOff> cutOff = CleanupJournal::settleCutOffRuns(journals);
    if (!cutOff)
        return false;
    const CleanupJournal::Leftover* leftover = &cutOff->leftover;
    const bool english = AppLanguage::english();
    auto& presenter = CleanupCompletionPresenter::shared();
    const QMessageBox* earlier = presenter.activeAlert();
    presenter.present(BackupTexts::interruptedTitle(english),
                      BackupTexts::interruptedMessage(leftover->bundles, !leftover->backups.empty(), leftover->started, english),
                      BackupTexts::viewBackups(english));
    QMessageBox* notice = presenter.activeAlert();
    if (!notice || notice == earlier)
        return false;
    // Bundle names are the user's file names: "<b>" in one is text, never markup.
    if (auto* message = notice->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        message->setTextFormat(Qt::PlainText);
    QObject::connect(notice, &QDialog::finished, notice,
                     // Only the journals read now are answered: a run started meanwhile keeps its own.
                     [read = cutOff->journals, found = *leftover, openBackups = std::move(openBackups)] {
                         for (const auto& journal : read)
                             CleanupJournal::dismiss(journal);
                         if (openBackups)
                             openBackups(found);
                     });
    return true;
}

} // namespace JournalNotice
