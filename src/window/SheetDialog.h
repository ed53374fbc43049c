#pragma once
#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The look every question before a change shares: a frameless, window-modal panel hanging from
// the top of the main window with the program icon, a bold title, the paragraphs a sheet adds, then
// Cancel (Escape) and the green primary button (Return) with its symbol. The height follows the
// wrapped texts; a sheet calls fitToTexts() whenever it re-words them.
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int panelWidth = 500;
    static constexpr int panelRadius = 24;

    QLabel* titleLabel() const { return title_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

protected:
    SheetDialog(const QPixmap& icon, const QString& confirmSymbol, QWidget* parent);

    // A centred, wrapping paragraph below the title and the ones added before it.
    QLabel* addParagraph(const QFont& font, const QColor& color);
    // Exactly the height the texts need at the panel's width.
    void fitToTexts();

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeOverParent();

    QWidget* panel_;
    QVBoxLayout* paragraphs_;
    QLabel* title_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};
