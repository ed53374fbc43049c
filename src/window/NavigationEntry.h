#pragma once
#include <QAbstractButton>
#include <QString>

// A sidebar entry: symbol and title on a dark rounded plate, tinted green while selected, with the
// mint contour. Never disabled.
class NavigationEntry : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int height = 40;
    static constexpr double radius = 12;

    NavigationEntry(QString symbol, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool selected_ = false;
};
