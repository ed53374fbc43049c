/*
 * Gives tests a grip on the driver's open panel through its real widgets, and saves pictures of it
 * named after the active language. Without an open panel the button list is empty, a press does
 * nothing and saving reports false.
 */
#include "updates/PanelHelpers.h"

#include "language/AppLanguage.h"
#include "updates/UpdateFixtures.h"

#include <QCoreApplication>
#include <QPixmap>

#include <algorithm>

std::vector<QPushButton*> panelButtons(const LocalizedUpdateDriver& driver)
{
    if (!driver.window())
        return {};
    const auto found = driver.window()->findChildren<QPushButton*>();
    std::vector<QPushButton*> buttons(found.begin(), found.end());
    // findChildren follows the widget tree, so sorting by tag is what makes an index mean the same
    // answer in every layout.
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton* a, QPushButton* b) { return a->property("tag").toInt() < b->property("tag").toInt(); });
    return buttons;
}

void pressButton(const LocalizedUpdateDriver& driver, int index)
{
    const auto buttons = panelButtons(driver);
    // An index out of range is ignored, so a test notices it by the callback that never came.
    if (index >= 0 && index < int(buttons.size()))
        buttons[size_t(index)]->click();
}

bool savePanel(const LocalizedUpdateDriver& driver, const std::string& name)
{
    if (!driver.window())
        return false;
    // Lets pending layout and text changes take effect before the picture is taken.
    QCoreApplication::processEvents();
    const auto file = renderingsFolder("updates") / (name + "-" + AppLanguage::current().toStdString() + ".png");
    return driver.window()->grab().save(QString::fromStdString(file.string()));
}

void useLanguage(const char* code)
{
    AppLanguage::set(QString::fromLatin1(code));
}
