/*
 * Draws a segmented control for choosing a language code and reports it to assistive technology. A
 * click on a segment, or a press action from a screen reader, makes the picker move the selection
 * and then emit activated. setSelection() alone changes the display silently, which lets
 * boundToAppLanguage() both write the setting and follow it without a loop.
 */
#include "window/TrimLanguagePicker.h"

#include "language/AppLanguage.h"
#include "look/FocusRing.h"
#include "look/GlassStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>

namespace {

constexpr int verticalPadding = 7;
constexpr double cornerRadius = 7;

// Reports the selected segment as "selected", as a segmented control does.
class LanguageSegmentAccessible : public QAccessibleWidget {
public:
    explicit LanguageSegmentAccessible(LanguageSegment* segment) : QAccessibleWidget(segment, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        // The base supplies the general flags such as enabled and focused; only the two selection
        // flags are added.
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<LanguageSegment*>(widget())->isSelected();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<LanguageSegment*>(widget())->code().toUpper();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& name) override
    {
        // click() takes the same path as the mouse, so the picker moves its selection and emits
        // activated here too.
        if (name == pressAction())
            static_cast<LanguageSegment*>(widget())->click();
    }
};

QAccessibleInterface* segmentAccessibleFactory(const QString& className, QObject* object)
{
    // Qt passes the class name from the meta-object, so this string has to change together with
    // the class name. Returning null for other objects lets Qt go on to other factories.
    if (className == QLatin1String("LanguageSegment") && object && object->isWidgetType())
        return new LanguageSegmentAccessible(static_cast<LanguageSegment*>(object));
    return nullptr;
}

void installAccessibleFactory()
{
    // Called by every segment, but the static is initialised once, so the factory is installed a
    // single time. The comma gives the call, which returns nothing, a value to store.
    static const bool installed = (QAccessible::installFactory(segmentAccessibleFactory), true);
    (void)installed;
}

QFont segmentFont()
{
    return GlassStyle::systemFont(13, QFont::DemiBold);
}

} // namespace

LanguageSegment::LanguageSegment(QString code, QWidget* parent) : QAbstractButton(parent), code_(std::move(code))
{
    installAccessibleFactory();
    // The body reads code_, because the parameter has already been moved from.
    setText(code_.toUpper());
    setFont(segmentFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    FocusRing::setRadius(this, cornerRadius);
    setAccessibleName(code_.toUpper());
}

void LanguageSegment::setSelected(bool selected)
{
    // The picker calls this on all its segments at each change; returning early keeps the
    // unaffected ones from repainting and from being announced.
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
    // This names the flag that changed, not its new value, so it is set when a segment is
    // deselected as well. The new value is read through state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize LanguageSegment::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A text 20 wide and 16 high asks for 34 by 30. The minimum below gives up the padding at the
    // sides but keeps the height.
    return {metrics.horizontalAdvance(text()) + 2 * verticalPadding, metrics.height() + 2 * verticalPadding};
}

QSize LanguageSegment::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()), metrics.height() + 2 * verticalPadding};
}

void LanguageSegment::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity is set before anything is drawn, so it dims both the fill and the text. An
    // unselected segment paints no background and shows the picker's own plate.
    if (!isEnabled())
        painter.setOpacity(0.5);
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(GlassStyle::green);
        painter.drawPath(GlassStyle::roundedRect(QRectF(rect()), cornerRadius));
    }
    painter.setFont(font());
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

TrimLanguagePicker::TrimLanguagePicker(const QString& selection, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const QString& code : codes) {
        auto* segment = new LanguageSegment(code, this);
        connect(segment, &QAbstractButton::clicked, this, [this, code] {
            // The selection moves before the signal, so a listener that asks selection() gets the
            // new code. Clicking the segment already selected emits activated again.
            setSelection(code);
            emit activated(code);
        });
        row->addWidget(segment, 1, Qt::AlignVCenter);
        segments_ << segment;
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Has to follow the loop, since it marks the segments created there.
    setSelection(selection);
}

TrimLanguagePicker* TrimLanguagePicker::boundToAppLanguage(QWidget* parent)
{
    auto* picker = new TrimLanguagePicker(AppLanguage::current(), parent);
    // The picker is the context object of both connections, so they end when it is destroyed,
    // although the notifier lives on.
    connect(picker, &TrimLanguagePicker::activated, picker, [](const QString& code) { AppLanguage::set(code); });
    connect(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed, picker,
            [picker](const QString& code) { picker->setSelection(code); });
    return picker;
}

void TrimLanguagePicker::setSelection(const QString& code)
{
    selection_ = code;
    // The comparison is exact, so "EN" or "en-GB" marks no segment, yet selection() still returns
    // that value.
    for (LanguageSegment* segment : segments_)
        segment->setSelected(segment->code() == code);
}

LanguageSegment* TrimLanguagePicker::segment(const QString& code) const
{
    for (LanguageSegment* segment : segments_) {
        if (segment->code() == code)
            return segment;
    }
    // A code outside the list has no segment, so callers have to expect null.
    return nullptr;
}

void TrimLanguagePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.1f));
    painter.drawPath(GlassStyle::roundedRect(QRectF(rect()), cornerRadius));
}
