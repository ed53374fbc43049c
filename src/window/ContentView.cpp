/*
 * Builds the main window's content, a sidebar, a column with three pages and a footer, and keeps
 * it in step with one TrimWindowState. Controls mostly change that state; its signals come back to
 * scheduleRefresh(), which merges them into one refresh(), or to the follow functions for the
 * page, the confirmation and the cleaning. A cleanup goes from the footer button to `confirm`, to
 * the sheet in followConfirm(), to startCleanup(), and run_ then holds the control for cancelling.
 * Functions that scroll bring the layout up to date first, because positions are stale until then.
 */
#include "window/ContentView.h"

#include "lifecycle/DesktopWindows.h"
#include "language/AppLanguage.h"
#include "look/FocusOrder.h"
#include "look/FocusRing.h"
#include "look/GlassStyle.h"
#include "look/GreenActionStyle.h"
#include "look/SymbolIcon.h"
#include "platform/BWKProduct.h"
#include "platform/BWKVersion.h"
#include "platform/OwnBundle.h"
#include "scan/HostArchitecture.h"
#include "window/ActivityIndicator.h"
#include "window/ApplicationsView.h"
#include "window/BackupTexts.h"
#include "window/Card.h"
#include "window/ConfirmationSheet.h"
#include "window/ElidedLabel.h"
#include "window/GlassView.h"
#include "window/InfoView.h"
#include "window/JournalNotice.h"
#include "window/NavigationEntry.h"
#include "window/ReportCard.h"
#include "window/ScanCard.h"
#include "look/StandardControlStyle.h"
#include "window/SelectionCard.h"
#include "window/SymbolLabel.h"
#include "window/TrimLanguagePicker.h"
#include "window/ViewStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace fs = std::filesystem;

namespace {

constexpr int sidebarIconSide = 32;
constexpr int titleBoxSide = 52;
constexpr int titleSymbolSide = 24;
constexpr double titleBoxRadius = 14;

// The green dot the footer shows while nothing runs.
// Green while all is well; red while the status line tells of a failure.
class ReadyDot : public QWidget {
public:
    explicit ReadyDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(9, 9);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    void setFailed(bool failed)
    {
        // refreshFrame() calls this at every refresh; the dot is repainted only when its colour
        // really changes.
        if (failed_ == failed)
            return;
        failed_ = failed;
        update();
    }
    bool failed() const { return failed_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(failed_ ? ViewStyle::systemRed() : GlassStyle::green);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool failed_ = false;
};

// The divider between the scrolling area and the footer, drawn in the window's green.
class GreenDivider : public QWidget {
public:
    explicit GreenDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), GlassStyle::green); }
};

QPixmap readImage(const fs::path& file)
{
    // With an error code the file test reports failure instead of throwing. A missing file, a
    // folder and an image that cannot be decoded all end as a null pixmap, which appIconImage()
    // takes as the cue to try its next source.
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return {};
    QImageReader reader(QString::fromStdString(file.string()));
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QPixmap scaledIcon(const QPixmap& icon, int side, double devicePixelRatio)
{
    if (icon.isNull())
        return {};
    // Scaled in device pixels and then labelled with the ratio: a side of 32 at ratio 2 gives at
    // most 64 by 64 pixels, drawn as 32 by 32.
    QPixmap scaled = icon.scaled(QSize(side, side) * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

} // namespace

ContentView::ContentView(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options))
{
    // The defaults are filled in before anything is built, because the state, the icon and the
    // pages below take their values from options_.
    if (options_.bundle.empty())
        options_.bundle = OwnBundle::url();
    if (!options_.host)
        options_.host = [] { return HostArchitecture::current(); };
    // A backup goes back only into the folders this window scans.
    if (options_.backups.restore.roots.empty())
        options_.backups.restore.roots = options_.scan.roots;
    // Passes on a journal folder only if one was given and the restore options do not name their
    // own. With neither, the restore option stays unset.
    if (!options_.backups.restore.journal && !options_.journal.empty())
        options_.backups.restore.journal = options_.journal;
    // State and icon have to exist before the columns are built: the builders connect to the
    // state, hand it to the pages by reference and draw the icon.
    state_ = new TrimWindowState(this, options_.host);
    icon_ = appIconImage(options_.bundle);

    setAttribute(Qt::WA_TranslucentBackground);
    GlassStyle::applyDarkPalette(this);
    setFont(ViewStyle::body());
    setMinimumSize(1000, 680);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(columnGap);
    root->addWidget(buildSidebar());
    root->addWidget(buildMainColumn(), 1);

    // Connected once the widgets the handlers use are there. The labels were mostly created
    // without text, so the refresh() at the end of the constructor gives them their first content.
    connect(state_, &TrimWindowState::changed, this, &ContentView::scheduleRefresh);
    connect(state_, &TrimWindowState::appLanguageChanged, state_, &TrimWindowState::languageChanged);
    connect(state_, &TrimWindowState::confirmChanged, this, &ContentView::followConfirm);
    connect(state_, &TrimWindowState::selectionViewRequested, this, &ContentView::showSelection);
    connect(state_, &TrimWindowState::reportViewRequested, this, &ContentView::showReport);
    connect(state_, &TrimWindowState::pageChanged, this, &ContentView::followPage);
    connect(state_, &TrimWindowState::cleaningChanged, this, &ContentView::followCleaning);
    connect(backups_, &BackupsView::rowToShow, this, &ContentView::showRow);
    FocusRing::enable(this);
    refresh();
}

QPixmap ContentView::appIconImage(const fs::path& bundle)
{
    const fs::path resources = bundle / "Contents" / "Resources";
    QPixmap icon = readImage(resources / "AppIcon.png");
    // Reading this format depends on an image plugin being installed for Qt. Without one the
    // result is null, and the application's current icon is used instead.
    if (icon.isNull())
        icon = readImage(resources / "AppIcon.icns");
    if (icon.isNull()) {
        const QIcon current = QApplication::windowIcon();
        if (!current.isNull())
            icon = current.pixmap(QSize(256, 256));
    }
    return icon;
}

QPixmap ContentView::appIconImage() const
{
    return icon_;
}

QLabel* ContentView::lockLabel() const
{
    return lock_->textLabel();
}

QWidget* ContentView::buildSidebar()
{
    auto* sidebar = new LiquidPanel(22, false, this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(16, 16 + 52, 16, 16);
    column->setSpacing(18);

    auto* product = new QHBoxLayout;
    product->setSpacing(10);
    auto* icon = new QLabel(sidebar);
    icon->setFixedSize(sidebarIconSide, sidebarIconSide);
    icon->setPixmap(scaledIcon(appIconImage(), sidebarIconSide, devicePixelRatioF()));
    product->addWidget(icon);
    auto* name = ViewStyle::label(GlassStyle::systemFont(17, QFont::Bold), ViewStyle::primary(), false, sidebar);
    name->setText(QString::fromLatin1(BWKProduct::name));
    product->addWidget(name, 1);
    column->addLayout(product);

    QFont taglineFont = GlassStyle::systemFont(9, QFont::DemiBold);
    taglineFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    tagline_ = ViewStyle::label(taglineFont, ViewStyle::secondary(), false, sidebar);
    column->addWidget(tagline_);

    auto* navigation = new QVBoxLayout;
    navigation->setSpacing(7);
    applicationsEntry_ = new NavigationEntry(QStringLiteral("square.grid.2x2"), sidebar);
    // The entries change only the state. Which entry looks selected and which page is visible
    // follows from it in the next refresh.
    connect(applicationsEntry_, &NavigationEntry::clicked, state_, [this] { state_->setShowInfo(false); });
    infoEntry_ = new NavigationEntry(QStringLiteral("info.circle"), sidebar);
    connect(infoEntry_, &NavigationEntry::clicked, state_, [this] { state_->setShowInfo(true); });
    backupsEntry_ = new NavigationEntry(QStringLiteral("externaldrive.badge.checkmark"), sidebar);
    connect(backupsEntry_, &NavigationEntry::clicked, state_, [this] { state_->setPage(WindowPage::backups); });
    navigation->addWidget(applicationsEntry_);
    navigation->addWidget(infoEntry_);
    navigation->addWidget(backupsEntry_);
    column->addLayout(navigation);
    column->addStretch(1);

    lock_ = new SymbolLabel(QStringLiteral("lock.shield"), GlassStyle::systemFont(12, QFont::DemiBold), ViewStyle::primary(), sidebar);
    column->addWidget(lock_);
    version_ = ViewStyle::label(GlassStyle::systemFont(12), ViewStyle::secondary(), false, sidebar);
    version_->setText(QStringLiteral("Version ") + QString::fromStdString(BWKVersion::of(options_.bundle)) + QStringLiteral("\nIntel & Apple Silicon"));
    column->addWidget(version_);
    return sidebar;
}

QWidget* ContentView::buildMainColumn()
{
    auto* main = new LiquidPanel(26, false, this);
    main->setObjectName(QStringLiteral("mainColumn"));
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 18);
    header->setSpacing(14);
    header->addStretch();
    picker_ = TrimLanguagePicker::boundToAppLanguage(main);
    picker_->setFixedWidth(104);
    header->addWidget(picker_);
    column->addLayout(header);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 0, 20, 22);
    titleRow->setSpacing(14);
    titleIcon_ = new QLabel(main);
    titleIcon_->setFixedSize(titleBoxSide, titleBoxSide);
    titleRow->addWidget(titleIcon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    title_ = ViewStyle::label(GlassStyle::systemFont(26, QFont::Bold), ViewStyle::primary(), false, main);
    subtitle_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), false, main);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    titleRow->addLayout(titles, 1);
    column->addLayout(titleRow);

    scroll_ = new QScrollArea(main);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own for Tab: the controls inside are, and the view scrolls to each.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    // The scrolling area never makes the content shorter than its minimum size, and wrapped texts
    // ask for their height at their narrowest: after a long report the content kept a screen of
    // empty space below the last card. Its height comes from its width alone (the layout's
    // height for width) and the viewport.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 0, 20, 20);
    stack->setSpacing(18);
    // All three pages sit in the same layout, and refresh() leaves one visible; hidden ones take
    // up no room. The stretch after them keeps a short page at the top.
    applications_ = new ApplicationsView(*state_, options_.scan, options_.host, options_.reveal, content);
    info_ = new InfoView(options_.bundle, options_.updates, content);
    backups_ = new BackupsView(*state_, options_.backups, appIconImage(), content);
    stack->addWidget(applications_);
    stack->addWidget(info_);
    stack->addWidget(backups_);
    stack->addStretch(1);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on; the glass must show through
    column->addWidget(scroll_, 1);

    column->addWidget(new GreenDivider(main));
    column->addWidget(buildFooter());
    return main;
}

QWidget* ContentView::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(12);
    // The activity indicator and the dot take turns: refreshFrame() shows the first while busy and
    // the second otherwise.
    activity_ = new ActivityIndicator(footer);
    dot_ = new ReadyDot(footer);
    row->addWidget(activity_, 0, Qt::AlignVCenter);
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    status_ = ViewStyle::label(GlassStyle::systemFont(13), ViewStyle::primary(), true, footer);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for two lines of status text: a line spacing of 16 gives a limit of 34. It keeps a long
    // message from pushing the footer up into the pages.
    status_->setMaximumHeight(2 * QFontMetrics(status_->font()).lineSpacing() + 2);
    cleaningNote_ = ViewStyle::label(ViewStyle::caption(), ViewStyle::secondary(), true, footer);
    texts->addWidget(status_);
    texts->addWidget(cleaningNote_);
    row->addLayout(texts, 1);
    row->addSpacing(6);

    cleanup_ = new QPushButton(footer);
    GreenActionStyle::apply(cleanup_);
    cleanup_->setMinimumHeight(34);
    connect(cleanup_, &QPushButton::clicked, state_, [this] {
        // The button is disabled by a refresh that may still be waiting in the event queue, so a
        // click can arrive while the state is already busy.
        if (!state_->busy())
            state_->setConfirm(true);
    });
    cancelRun_ = new QPushButton(footer);
    StandardControlStyle::apply(cancelRun_);
    cancelRun_->setFont(ViewStyle::body());
    cancelRun_->setAutoDefault(false);
    cancelRun_->setMinimumHeight(34);
    connect(cancelRun_, &QPushButton::clicked, this, &ContentView::cancelCleanup);
    row->addWidget(cancelRun_, 0, Qt::AlignVCenter);
    row->addWidget(cleanup_, 0, Qt::AlignVCenter);
    return footer;
}

void ContentView::startCleanup()
{
    // Null when nothing is selected, and then no Cancel button appears. Otherwise this window
    // keeps the control until refreshFrame() finds the cleaning over.
    run_ = CleanupAction::cleanSelected(*state_, options_.cleanup);
    // refreshFrame() shows the Cancel button only when run_ is set, so a refresh is needed after
    // the assignment above.
    scheduleRefresh();
}

// The bundle being cleaned still finishes, and the end of the run takes a moment: the button stays
// visible but disabled until then, so a second press cannot look like it did nothing.
void ContentView::cancelCleanup()
{
    // Nothing to do without a run, after an earlier cancel, or once the cleaning is over but run_
    // has not been dropped yet.
    if (!run_ || run_->cancelled() || !state_->cleaning())
        return;
    run_->cancel();
    state_->setStatus(AppLanguage::choose("Bereinigung wird abgebrochen…", "Cancelling cleanup…"));
    scheduleRefresh();
}

// Merges many changes into one refresh. When cleanSelected() sets report, cleaning, busy and
// status in a row, the first change queues a call and the others find the flag set.
void ContentView::scheduleRefresh()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        // A direct refresh() in the meantime has cleared the flag and done the work, so the queued
        // call has nothing left to do.
        if (refreshPending_)
            refresh();
    }, Qt::QueuedConnection);
}

void ContentView::showSelection()
{
    scrollToCard(applications_->selectionCard());
}

void ContentView::showReport()
{
    scrollToCard(applications_->reportCard());
}

void ContentView::scrollToCard(const QWidget* card)
{
    // Leaves another page for the applications. The card has a usable position only once its page
    // is visible, so refresh() follows directly instead of being queued.
    state_->setShowInfo(false);
    refresh();
    // Delivers the pending layout requests now. Without this, the position read next would be the
    // one from before the refresh.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    scroll_->verticalScrollBar()->setValue(card->mapTo(scroll_->widget(), QPoint(0, 0)).y());
}

void ContentView::followPage()
{
    // Reloads on arrival at the page, as backups may have changed while another page was shown.
    if (state_->page() == WindowPage::backups)
        backups_->reload();
}

// A cleanup adds backups; the page shows them once it is over.
void ContentView::followCleaning()
{
    if (!state_->cleaning() && state_->page() == WindowPage::backups)
        backups_->reload();
}

void ContentView::showInterrupted(const CleanupJournal::Leftover& leftover)
{
    // Marked before the reload on either path, so that the list is built with the marks known. If
    // the page is already shown it is reloaded directly; otherwise the page change leads to the
    // reload through followPage().
    backups_->markInterrupted(leftover.changingBackups);
    if (state_->page() == WindowPage::backups)
        backups_->reload();
    else
        state_->setPage(WindowPage::backups);
}

void ContentView::showRow(QWidget* row)
{
    // The row may be new or its page just made visible, so the refresh and the layout come before
    // scrolling. The card's padding is added as a margin so that the row does not end up right at
    // the viewport's edge.
    refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    scroll_->ensureWidgetVisible(row, 0, Card::padding);
}

bool ContentView::focusNextPrevChild(bool next)
{
    // The window's own focus control, also while another window is active: a control disabled then
    // is still the one that held the focus here.
    QWidget* current = window()->focusWidget();
    // A control outside this view, such as one in another part of the same window, is no starting
    // point for the order kept here; the search then starts without one.
    if (current && !isAncestorOf(current))
        current = nullptr;
    // A control being disabled or hidden (the scan button while a scan runs, a row replaced by a
    // new scan) gives its focus up rather than hand it to a control further down, which would
    // scroll the view away from where the user is.
    if (current && (!current->isEnabled() || !current->isVisible()))
        return false;
    // If our own order has no next control, Qt's default handling takes over.
    QWidget* target = FocusOrder::following(this, current, next);
    if (!target)
        return QWidget::focusNextPrevChild(next);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Sidebar and footer controls are not inside the scrolled content, so moving to them leaves
    // the scroll position alone. The margin also covers the focus ring, which is drawn around the
    // control.
    if (scroll_->widget()->isAncestorOf(target))
        scroll_->ensureWidgetVisible(target, 0, Card::padding + FocusRing::margin);
    return true;
}

void ContentView::refresh()
{
    // Cleared first, so that a change made by the code below queues a new refresh instead of being
    // taken for one already pending.
    refreshPending_ = false;
    refreshFrame();
    const WindowPage page = state_->page();
    applications_->setVisible(page == WindowPage::applications);
    info_->setVisible(page == WindowPage::info);
    backups_->setVisible(page == WindowPage::backups);
    // Only the visible page is brought up to date; the others catch up through the refresh that
    // shows them. The visibility is set beforehand because refreshApplicationsInPlace() asks for
    // it.
    if (page == WindowPage::info)
        info_->refresh();
    else if (page == WindowPage::backups)
        backups_->refresh();
    else
        refreshApplicationsInPlace();
    // An open confirmation sheet follows changes of selection, estimate, backup setting and
    // language too.
    if (sheet_)
        sheet_->refresh();
}

// A report appearing, growing or going above the scan card would push the lists the user scrolled
// to away under them; the scan card keeps its place in the viewport instead. At the top the report
// simply appears above it.
void ContentView::refreshApplicationsInPlace()
{
    QScrollBar* bar = scroll_->verticalScrollBar();
    const QWidget* anchor = applications_->scanCard();
    // There is a place to keep only if the user has scrolled down and the page is visible.
    const bool keep = bar->value() > 0 && applications_->isVisible();
    // Where the layout will put the card, not where it stands: a layout settles over several passes,
    // and right after a report appeared the card stood 24 px from where it came to rest.
    const int before = applications_->settledTop(anchor);
    applications_->refresh();
    if (!keep)
        return;
    // The content takes its new height first, or the scroll bar cuts the new value short.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // With the card's top going from 400 to 550 because a report appeared above it, a scroll value
    // of 500 becomes 650, and the card stays where it was on screen. If the report goes away, the
    // difference is negative and the view moves back.
    const int moved = applications_->settledTop(anchor) - before;
    if (moved != 0)
        bar->setValue(bar->value() + moved);
}

// Updates everything around the pages. All texts are set again each time, so a change of language
// needs no path of its own.
void ContentView::refreshFrame()
{
    const WindowPage page = state_->page();
    const bool info = page == WindowPage::info;
    const bool applications = page == WindowPage::applications;
    const bool busy = state_->busy();
    tagline_->setText(AppLanguage::choose("DEINE APPS.\nKLAR VERSCHLANKT.", "YOUR APPS.\nCLEANLY TRIMMED."));
    applicationsEntry_->setText(AppLanguage::choose("Programme", "Applications"));
    applicationsEntry_->setSelected(applications);
    infoEntry_->setText(QStringLiteral("Info"));
    infoEntry_->setSelected(info);
    backupsEntry_->setText(BackupTexts::pageTitle(state_->english()));
    backupsEntry_->setSelected(page == WindowPage::backups);
    lock_->setText(AppLanguage::choose("Lokal auf deinem Mac", "Locally on your Mac"));

    // The language cannot be switched here while an operation is running.
    picker_->setEnabled(!busy);
    drawTitleIcon(info           ? QStringLiteral("info.circle")
                  : applications ? QStringLiteral("square.grid.2x2")
                                 : backupsEntry_->symbol());
    title_->setText(info           ? QStringLiteral("Info")
                    : applications ? AppLanguage::choose("Programme", "Applications")
                                   : BackupTexts::pageTitle(state_->english()));
    subtitle_->setText(page == WindowPage::backups
                           ? BackupTexts::pageSubtitle(state_->english())
                           : AppLanguage::choose("Programme prüfen und Speicherplatz zurückgewinnen",
                                                 "Scan apps and reclaim storage space"));

    activity_->setVisible(busy);
    dot_->setVisible(!busy);
    // buildFooter() creates dot_ as a ReadyDot, which this cast relies on; another widget there
    // would make it undefined behaviour.
    static_cast<ReadyDot*>(dot_)->setFailed(state_->statusFailed());
    // A name with a line feed stays on the one status line, its line feed shown as a symbol.
    status_->setText(ElidedLabel::visibleForm(state_->status()));
    cleaningNote_->setVisible(state_->cleaning());
    cleaningNote_->setText(AppLanguage::choose(
        "Noch geöffnete, ausgewählte Apps werden geschlossen und nach der Bereinigung automatisch wieder geöffnet.",
        "Selected apps that are still open will quit and reopen automatically after cleanup."));
    cleanup_->setVisible(applications);
    cleanup_->setText(AppLanguage::choose("Ausgewählte Apps bereinigen…", "Clean selected apps…"));
    // Drops the control of a run that has ended. It has to come before the Cancel button is
    // updated, which is then hidden because run_ is null. After a cancel, run_ stays until this
    // point, so the button remains visible but disabled.
    if (!state_->cleaning())
        run_.reset();
    cancelRun_->setVisible(applications && run_ != nullptr);
    cancelRun_->setEnabled(run_ && !run_->cancelled());
    cancelRun_->setText(AppLanguage::choose("Abbrechen", "Cancel"));
    // One selection of either kind is enough to enable the button, as jobsOf() makes a job from
    // either.
    const bool nothingSelected = state_->selectedLanguages().empty() && state_->selectedArchitectures().empty();
    cleanup_->setEnabled(!nothingSelected && !busy);
}

void ContentView::drawTitleIcon(const QString& symbol)
{
    // refreshFrame() asks for the icon at every refresh; it is drawn again only when the page
    // brings another symbol.
    if (symbol == titleSymbol_)
        return;
    titleSymbol_ = symbol;
    const double ratio = devicePixelRatioF();
    // Sized in device pixels: 52 at ratio 2 gives 104. With the ratio set on the pixmap, the
    // drawing below still counts in units of 52.
    QPixmap box(QSize(titleBoxSide, titleBoxSide) * ratio);
    box.setDevicePixelRatio(ratio);
    box.fill(Qt::transparent);
    QPainter painter(&box);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(GlassStyle::green);
    painter.drawPath(GlassStyle::roundedRect(QRectF(0, 0, titleBoxSide, titleBoxSide), titleBoxRadius));
    // Centres the symbol: (52 - 24) / 2 leaves 14 on each side.
    const double offset = (titleBoxSide - titleSymbolSide) / 2.0;
    painter.drawPixmap(QPointF(offset, offset),
                       SymbolIcon::pixmap(symbol, QSize(titleSymbolSide, titleSymbolSide), Qt::white, ratio));
    // Painting has to end before the pixmap is shared with the label.
    painter.end();
    titleIcon_->setPixmap(box);
    titleIcon_->setProperty("symbol", symbol);
}

void ContentView::followConfirm()
{
    if (state_->confirm()) {
        // Keeps a repeated signal from opening a second sheet over the first.
        if (sheet_)
            return;
        // A value given in the options wins over what the desktop reports.
        const bool quitsThroughWindows = options_.quitsThroughWindows.value_or(DesktopWindows::closesWindows());
        sheet_ = new ConfirmationSheet(*state_, appIconImage(), this, quitsThroughWindows);
        // The sheet sets `confirm` to false before it emits this, so by the time startCleanup()
        // runs the sheet is already hidden and sheet_ is null.
        connect(sheet_, &ConfirmationSheet::confirmed, this, &ContentView::startCleanup);
        sheet_->open();
        return;
    }
    if (sheet_) {
        // Hidden at once; deleted later because the sheet may be the sender of this very change.
        ConfirmationSheet* closing = sheet_;
        // Cleared before hiding, so a refresh from here on no longer reaches the closing sheet,
        // and a new request can open another.
        sheet_ = nullptr;
        closing->hide();
        closing->deleteLater();
    }
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the window is hidden and shown; the steps below belong to
    // the first one only.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    state_->windowShown(QIcon(appIconImage()));
    // A folder from the options comes before the default one. If there is neither, no notice about
    // an interrupted run is presented.
    const std::optional<fs::path> journal =
        options_.journal.empty() ? CleanupJournal::defaultFolder() : std::optional<fs::path>(options_.journal);
    // The guarded pointer covers an answer that arrives after this view has been destroyed.
    if (journal)
        JournalNotice::present(*journal, [view = QPointer<ContentView>(this)](const CleanupJournal::Leftover& leftover) {
            if (view)
                view->showInterrupted(leftover);
        });
    // The product card shows the icon the line above has just given the application.
    scheduleRefresh();
}
