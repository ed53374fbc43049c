/*
 * Lets the user edit the list of languages that cleanups keep, and passes each change to the
 * scanner. chosen_ is the working copy of the saved list: add() and remove() change it, then
 * store() saves it, applies it and rebuilds the rows. The system's languages are read once at
 * construction and shown without a remove button. refresh() rewords the card and refills both
 * picker and rows, and it also runs when the interface language changes.
 */
#include "window/KeptLanguagesCard.h"

#include "language/AppLanguage.h"
#include "language/KeptLanguageSetting.h"
#include "look/StandardControlStyle.h"
#include "scan/BundleScannerLanguages.h"
#include "scan/KeptLanguages.h"
#include "window/SymbolLabel.h"
#include "window/ViewStyle.h"

#include <QCollator>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The two-letter languages the picker offers; any other known code may still be typed.
std::vector<std::string> pickerCodes()
{
    std::vector<std::string> codes;
    for (const auto& code : BundleScanner::knownLanguageCodes())
        if (code.size() == 2)
            codes.push_back(code);
    return codes;
}

} // namespace

// The saved codes pass through a KeptLanguages object, so the card starts with the list that
// object reports and not with the raw setting.
KeptLanguagesCard::KeptLanguagesCard(QWidget* parent)
    : Card(parent), system_(KeptLanguages::systemPreferred()), chosen_(KeptLanguages({}, KeptLanguageSetting::saved()).chosen())
{
    heading_ = new SymbolLabel(QStringLiteral("character.bubble"), ViewStyle::headline(), ViewStyle::primary(), this);
    content()->addWidget(heading_);
    explanation_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), true, this);
    content()->addWidget(explanation_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    content()->addLayout(rows_);

    auto* adding = new QHBoxLayout;
    adding->setSpacing(8);
    picker_ = new QComboBox(this);
    StandardControlStyle::apply(picker_);
    picker_->setEditable(true);
    // Without NoInsert, pressing Return would add the typed text to the picker as an entry of its
    // own, one that carries no language code.
    picker_->setInsertPolicy(QComboBox::NoInsert);
    // Completion matches anywhere in an entry, so typing the code "fr" also finds "Französisch ·
    // fr".
    picker_->completer()->setFilterMode(Qt::MatchContains);
    picker_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    picker_->setMinimumWidth(260);
    // The field is drawn on the dark card like the window's other text, not as a light form field.
    QPalette field = picker_->palette();
    // White at alpha 18 of 255, about 7 percent, lightens the card slightly instead of covering
    // it.
    field.setColor(QPalette::Base, QColor(255, 255, 255, 18));
    field.setColor(QPalette::Text, ViewStyle::primary());
    field.setColor(QPalette::PlaceholderText, ViewStyle::secondary());
    picker_->setPalette(field);
    picker_->lineEdit()->setPalette(field);
    adding->addWidget(picker_, 1);
    add_ = ViewStyle::rowButton(this);
    adding->addWidget(add_);
    content()->addLayout(adding);
    problem_ = ViewStyle::label(ViewStyle::callout(), ViewStyle::systemOrange(), true, this);
    problem_->hide();
    content()->addWidget(problem_);

    connect(add_, &QPushButton::clicked, this, [this] { add(picker_->currentText()); });
    connect(picker_->lineEdit(), &QLineEdit::returnPressed, this, [this] { add(picker_->currentText()); });
    connect(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed, this, [this] { refresh(); });
    refresh();
}

// Reads the setting again and does not look at any card's chosen_, so it works without a card, but
// a changed list must be saved before this is called.
void KeptLanguagesCard::applySaved()
{
    KeptLanguages::use(KeptLanguages::forUser(KeptLanguageSetting::saved()));
}

QString KeptLanguagesCard::entryText(const std::string& code, bool english)
{
    const QString name = QString::fromStdString(KeptLanguages::name(code, english));
    const QString tag = QString::fromStdString(code);
    // When the name is the same as the code, the code stands alone; otherwise the line would read
    // "xx · xx".
    return name == tag ? tag : name + QStringLiteral(" · ") + tag;
}

void KeptLanguagesCard::refresh()
{
    heading_->setText(AppLanguage::choose("Behaltene Sprachen", "Languages kept"));
    explanation_->setText(AppLanguage::choose(
        "Diese Sprachen werden in keiner App entfernt, jeweils mit allen Regionen. Änderungen gelten ab dem nächsten Scan.",
        "These languages are never removed from any app, each with all its regions. Changes apply from the next scan."));
    add_->setText(AppLanguage::choose("Hinzufügen", "Add"));
    picker_->lineEdit()->setPlaceholderText(AppLanguage::choose("Sprache oder Code", "Language or code"));
    picker_->setAccessibleName(AppLanguage::choose("Sprache zum Behalten", "Language to keep"));
    fillPicker();
    rebuildRows();
}

// Leaves the picker with nothing selected and an empty field, so the placeholder shows. Text the
// user was typing is lost when this runs.
void KeptLanguagesCard::fillPicker()
{
    const bool english = AppLanguage::english();
    struct Item {
        QString text;
        QString code;
    };
    std::vector<Item> items;
    for (const auto& code : pickerCodes())
        items.push_back({entryText(code, english), QString::fromStdString(code)});
    // Entries are sorted by their displayed names under the rules of the interface language, so
    // accented letters fall where a reader expects them. A language can therefore change its place
    // when the interface language changes.
    QCollator collator(QLocale(english ? QLocale::English : QLocale::German));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return collator.compare(a.text, b.text) < 0; });
    // Refilling would otherwise emit the picker's index and text signals while the list is half
    // built.
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    // The code is stored as item data beside the visible text; add() reads it back from there and
    // need not take the text apart.
    for (const auto& item : items)
        picker_->addItem(item.text, item.code);
    picker_->setCurrentIndex(-1);
    picker_->clearEditText();
}

void KeptLanguagesCard::rebuildRows()
{
    const bool english = AppLanguage::english();
    // takeAt() hands over the layout item but not the widget, which is a child of the card and has
    // to be deleted separately. deleteLater() is needed because this can run inside the click
    // handler of a remove button in these very rows, and deleting that button at once would
    // destroy the sender during its own signal.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        else if (QLayout* layout = item->layout()) {
            // The rows of the user's own languages are nested layouts with a label and a button,
            // so their contents are taken out before the layout is deleted.
            while (QLayoutItem* inner = layout->takeAt(0)) {
                if (inner->widget())
                    inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    // These lists hold plain pointers to the widgets just scheduled for deletion, so they are
    // emptied before new ones are added.
    lineLabels_.clear();
    removeButtons_.clear();

    // Creates a label and records it in lineLabels_, which lines() reads. The order of the calls
    // is thus the order of the lines: the fixed line, the system's languages, then the user's.
    const auto line = [&](const QString& text, const QColor& color) {
        // One short line each: a wrapping label would ask for the room of a narrow card.
        QLabel* label = ViewStyle::label(ViewStyle::body(), color, false, this);
        label->setText(text);
        lineLabels_.append(label);
        return label;
    };
    rows_->addWidget(line(AppLanguage::choose(english, "Immer: Deutsch, Englisch, Base und die Entwicklungssprache jeder App",
                                              "Always: German, English, Base and each app's development language"),
                          ViewStyle::secondary()));
    for (const auto& code : system_)
        rows_->addWidget(line(entryText(code, english) + AppLanguage::choose(english, " · Sprache des Systems", " · system language"),
                              ViewStyle::primary()));
    for (const auto& code : chosen_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(line(entryText(code, english), ViewStyle::primary()), 1);
        QPushButton* stop = ViewStyle::rowButton(this);
        stop->setText(AppLanguage::choose(english, "Nicht mehr behalten", "Stop keeping"));
        stop->setAccessibleName(AppLanguage::choose(english, "Nicht mehr behalten: ", "Stop keeping: ") + entryText(code, english));
        // The code is captured as a copy, because the loop variable refers into chosen_, whose
        // elements move or vanish when the list changes.
        connect(stop, &QPushButton::clicked, this, [this, code] { remove(code); });
        row->addWidget(stop);
        removeButtons_.append(stop);
        rows_->addLayout(row);
    }
}

QStringList KeptLanguagesCard::lines() const
{
    QStringList texts;
    for (const QLabel* label : lineLabels_)
        texts.append(label->text());
    return texts;
}

bool KeptLanguagesCard::add(const QString& text)
{
    const bool english = AppLanguage::english();
    const QString typed = text.trimmed();
    // Compares the whole entry text without regard to case: "französisch · FR" finds the entry
    // "Französisch · fr" and yields its code "fr". Typing just "Französisch" matches no entry, so
    // it goes to KeptLanguages::entry() as typed.
    const int listed = picker_->findText(typed, Qt::MatchFixedString);
    const auto code = KeptLanguages::entry((listed >= 0 ? picker_->itemData(listed).toString() : typed).toStdString());
    // The typed text stays in the field so that it can be corrected.
    if (!code) {
        problem_->setText(AppLanguage::choose(english, "Keine Sprache: ", "Not a language: ") + typed);
        problem_->show();
        return false;
    }
    problem_->hide();
    // The comparison uses the code that entry() returned, so different spellings of one language
    // count as the same. A duplicate still clears the field and returns true, but nothing is
    // saved.
    if (std::find(chosen_.begin(), chosen_.end(), *code) == chosen_.end()) {
        chosen_.push_back(*code);
        store();
    }
    picker_->setCurrentIndex(-1);
    picker_->clearEditText();
    return true;
}

void KeptLanguagesCard::remove(const std::string& code)
{
    const auto found = std::find(chosen_.begin(), chosen_.end(), code);
    // An unknown code changes nothing and causes no save.
    if (found == chosen_.end())
        return;
    chosen_.erase(found);
    store();
}

void KeptLanguagesCard::store()
{
    // Saving must come first, as applySaved() reads the list back from the setting; the other way
    // round the scanner would get the previous list.
    KeptLanguageSetting::save(chosen_);
    applySaved();
    rebuildRows();
}
