#pragma once
#include <QString>
#include <QWidget>

// One line of text that, when too wide, is shortened in the middle with "…" (a path keeps its
// beginning and its bundle name). Control characters (a line feed in a file name) are shown as
// their visible symbols, so the text never breaks onto a second line that would be cut off. The
// full text stays available as the tool tip.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // `text` as this label shows it: every control character replaced by its visible symbol
    // (U+2400 + code, U+2421 for DEL), so a line feed reads "␤".
    static QString visibleForm(const QString& text);

    // Stores `text` unchanged; draws its visible form.
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
