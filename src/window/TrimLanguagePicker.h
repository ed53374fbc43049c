#pragma once
#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

// One segment of the language picker: the code in capitals, filled with the green when selected.
class LanguageSegment : public QAbstractButton {
    Q_OBJECT
public:
    LanguageSegment(QString code, QWidget* parent);

    const QString& code() const { return code_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString code_;
    bool selected_ = false;
};

// The "DE" | "EN" picker bound to a language code. Both segments share the row equally; the one
// whose code equals the bound value is filled and carries the accessibility state "selected"; any
// other value (an absent, misspelt or regional code) selects none.
class TrimLanguagePicker : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList codes = {QStringLiteral("de"), QStringLiteral("en")};

    explicit TrimLanguagePicker(const QString& selection = QString(), QWidget* parent = nullptr);

    // A picker bound to the "appLanguage" setting: shows it, writes it, follows its changes.
    static TrimLanguagePicker* boundToAppLanguage(QWidget* parent = nullptr);

    QString selection() const { return selection_; }
    // Shows `code` as the bound value without announcing it.
    void setSelection(const QString& code);
    LanguageSegment* segment(const QString& code) const;

signals:
    // The user activated the segment of `code`; the binding is to store it.
    void activated(const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString selection_;
    QList<LanguageSegment*> segments_;
};
