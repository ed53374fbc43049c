#pragma once
#include "window/GlassView.h"

class QVBoxLayout;

// Every card of the applications and information views: content stacked leading with 13 between
// items and 16 of padding, on a work panel of radius 24, stretched to the full width.
class Card : public WorkPanel {
    Q_OBJECT
public:
    static constexpr int spacing = 13;
    static constexpr int padding = 16;
    static constexpr double radius = 24;

    explicit Card(QWidget* parent = nullptr);

    QVBoxLayout* content() const { return content_; }

private:
    QVBoxLayout* content_;
};
