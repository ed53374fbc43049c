#pragma once
#include "look/GlassStyle.h"
#include "look/StudioFrame.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

// The non-opaque view that hosts the window's root view and gives the window its two-pane shape:
// after each of its own layout passes (every resize included) it applies the studio frame again.
class ClearGlassHostingBase : public QWidget {
public:
    // The window contour: sRGB 0.2, 0.75, 0.45.
    static QColor frameColor() { return QColor::fromRgbF(0.2f, 0.75f, 0.45f, 1.0f); }

    explicit ClearGlassHostingBase(QWidget* root, QWidget* parent = nullptr) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root);
    }

    // How often the studio frame was applied; it must follow every layout pass.
    int framePasses() const { return framePasses_; }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
            applyFrame();
            break;
        default:
            break;
        }
        return handled;
    }

private:
    void applyFrame()
    {
        ++framePasses_;
        studioFrame(this, frameColor());
    }

    int framePasses_ = 0;
};

// The hosting view for one root view type.
template <typename Root>
class ClearGlassHosting : public ClearGlassHostingBase {
public:
    explicit ClearGlassHosting(Root* rootView, QWidget* parent = nullptr)
        : ClearGlassHostingBase(rootView, parent), rootView_(rootView)
    {
    }

    Root* rootView() const { return rootView_; }

private:
    Root* rootView_;
};
