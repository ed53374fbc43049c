#include "window/JournalNotice.h"

#include "look/AppLanguage.h"
#include "window/BackupTexts.h"
#include "window/CleanupCompletionPresenter.h"

#include <QLabel>
#include <QMessageBox>

namespace JournalNotice {

bool present(const std::filesystem::path& journal, std::function<void(const CleanupJournal::Leftover&)> openBackups)
{
    const std::optional<CleanupJournal::Leftover> leftover = CleanupJournal::leftover(journal);
    if (!leftover)
        return false;
    if (leftover->bundles.empty()) {
        // Cut off before the first bundle was touched: nothing to tell.
        CleanupJournal::dismiss(journal);
        return false;
    }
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
                     [journal, found = *leftover, openBackups = std::move(openBackups)] {
                         CleanupJournal::dismiss(journal);
                         if (openBackups)
                             openBackups(found);
                     });
    return true;
}

} // namespace JournalNotice
