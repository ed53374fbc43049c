/*
 * Keeps one menu action in step with the update controller and the interface language: both
 * signals lead to refresh(), and triggering it starts a check.
 */
#include "updates/CheckUpdatesMenu.h"

#include "language/AppLanguage.h"
#include "updates/AppUpdates.h"

CheckUpdatesMenu::CheckUpdatesMenu(QObject* parent, AppUpdates* updates)
    : QAction(parent), updates_(updates ? *updates : AppUpdates::shared())
{
    // Set explicitly, since Qt would otherwise place the action by its translated title.
    setMenuRole(QAction::ApplicationSpecificRole);
    connect(this, &QAction::triggered, &updates_, [this] { updates_.check(); });
    connect(&updates_, &AppUpdates::changed, this, &CheckUpdatesMenu::refresh);
    connect(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed, this, &CheckUpdatesMenu::refresh);
    refresh();
}

void CheckUpdatesMenu::refresh()
{
    setText(AppLanguage::choose("Nach Updates suchen …", "Check for Updates…"));
    setEnabled(updates_.canCheck() && !updates_.operationInProgress());
}
