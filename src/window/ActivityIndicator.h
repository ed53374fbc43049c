/*
 * Runs its timer only between show and hide events and derives each painted frame from step_
 * alone.
 */
#pragma once
#include <QBasicTimer>
#include <QWidget>

// A small indeterminate progress indicator: spokes turning while it is shown.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 16;

    explicit ActivityIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side, side}; }
    bool isAnimating() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer timer_;
    // Index of the brightest spoke, 0 to 7; it survives hiding, so the turn resumes where it
    // stopped.
    int step_ = 0;
};
