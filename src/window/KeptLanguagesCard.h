#pragma once
#include "window/Card.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SymbolLabel;

// The languages no cleanup removes: always German, English, Base and each app's development
// language; the languages the system prefers; and the user's own list, which the card edits
// (by name in the interface language, with the code) and stores in the settings. Every change
// is applied to the scanner at once and counts from the next scan.
class KeptLanguagesCard : public Card {
    Q_OBJECT
public:
    explicit KeptLanguagesCard(QWidget* parent = nullptr);

    // Hands the saved list and the system's languages to the scanner (KeptLanguages::use).
    static void applySaved();

    // Re-words the card in the current language and rebuilds its rows.
    void refresh();
    // Adds the language that `text` names (an entry of the picker, or a code); false, with the
    // reason under the picker, when it names none. A language already listed is not added twice.
    bool add(const QString& text);
    // Takes `code` off the user's list.
    void remove(const std::string& code);

    // The lines of the kept languages as shown, the fixed line first.
    QStringList lines() const;
    QComboBox* picker() const { return picker_; }
    QPushButton* addButton() const { return add_; }
    // The remove button of each entry of the user's list, in its order.
    QList<QPushButton*> removeButtons() const { return removeButtons_; }
    QLabel* problemLabel() const { return problem_; }

    // "Französisch · fr": the language's name in the interface language and its code.
    static QString entryText(const std::string& code, bool english);

private:
    void store();
    void fillPicker();
    void rebuildRows();

    std::vector<std::string> system_;
    std::vector<std::string> chosen_;
    SymbolLabel* heading_;
    QLabel* explanation_;
    QVBoxLayout* rows_;
    QList<QLabel*> lineLabels_;
    QList<QPushButton*> removeButtons_;
    QComboBox* picker_;
    QPushButton* add_;
    QLabel* problem_;
};
