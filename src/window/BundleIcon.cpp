/*
 * Finds, reads and draws application icons, and hands them to labels. BundleIconLoader::show()
 * answers from its cache or puts up the generic icon and queues the label; a pool thread then runs
 * read(), and deliver() rounds, caches and hands out the result on the GUI thread. The worker
 * produces a QImage, since pixmaps belong to the GUI thread, and the cache and the waiting lists
 * are used only there, without a lock.
 */
#include "window/BundleIcon.h"

#include "look/GlassStyle.h"
#include "look/SymbolIcon.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QThreadPool>

namespace fs = std::filesystem;

namespace BundleIcon {
namespace {

double cornerRadius(int side)
{
    // In proportion to the side: 34 gives 7, 68 gives 14.
    return 7.0 * side / 34.0;
}

fs::path iconFile(const fs::path& bundle)
{
    const auto info = PropertyList::readDictionary(bundle / "Contents" / "Info.plist");
    if (!info)
        return {};
    const auto name = info->string("CFBundleIconFile");
    // A name with a slash is refused, so the file is looked for directly in Resources.
    if (!name || name->empty() || name->find('/') != std::string::npos)
        return {};
    fs::path file = bundle / "Contents" / "Resources" / *name;
    // "AppIcon" becomes "AppIcon.icns", while "AppIcon.png" is kept. An empty path returned from
    // this function means there is no icon to read.
    if (file.extension().empty())
        file += ".icns";
    return file;
}

} // namespace

QImage read(const fs::path& bundle, int pixels)
{
    const fs::path file = iconFile(bundle);
    if (file.empty())
        return {};
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return {};
    QImageReader reader(QString::fromStdString(file.string()));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap rounded(const QImage& image, int side, double devicePixelRatio)
{
    // The buffer is in device pixels, the drawing in points: side 34 at ratio 2 gives 68 by 68
    // pixels, still painted as 0 to 34.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, which would show in the corners outside the clip.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(GlassStyle::roundedRect(QRectF(0, 0, side, side), cornerRadius(side)));
    painter.drawImage(QRectF(0, 0, side, side), image);
    return pixmap;
}

QPixmap generic(int side, double devicePixelRatio)
{
    QImage image(QSize(side, side) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, side);
    fill.setColorAt(0, QColor(118, 126, 134));
    fill.setColorAt(1, QColor(74, 80, 88));
    painter.fillRect(QRectF(0, 0, side, side), fill);
    // Integer arithmetic: side 34 gives a symbol of 18, and the offset below becomes 8 on each
    // side.
    const int symbol = side * 11 / 20;
    const QPixmap grid = SymbolIcon::pixmap(QStringLiteral("square.grid.2x2"), QSize(symbol, symbol),
                                            QColor(255, 255, 255, 220), devicePixelRatio);
    painter.drawPixmap(QPointF((side - symbol) / 2.0, (side - symbol) / 2.0), grid);
    // Painting must be finished before rounded() reads the image.
    painter.end();
    return rounded(image, side, devicePixelRatio);
}

} // namespace BundleIcon

BundleIconLoader& BundleIconLoader::shared()
{
    static auto* loader = [] {
        auto* made = new BundleIconLoader;
        // Owned by the application object and destroyed with it.
        made->setParent(qApp);
        return made;
    }();
    return *loader;
}

void BundleIconLoader::show(QLabel* target, const fs::path& bundle, int side)
{
    const double ratio = target->devicePixelRatioF();
    // The size in device pixels is part of the key: side 34 at ratio 2 ends in "@68", so a screen
    // with another ratio gets its own entry.
    const QString key = QString::fromStdString(bundle.string()) + QLatin1Char('@') + QString::number(side * ratio);
    target->setFixedSize(side, side);
    if (const auto cached = cache_.constFind(key); cached != cache_.constEnd()) {
        target->setPixmap(*cached);
        return;
    }
    target->setPixmap(BundleIcon::generic(side, ratio));
    auto& waiting = waiting_[key];
    waiting.append(target);
    // The first label to wait starts the read; later ones for the same key just join the list.
    if (waiting.size() > 1)
        return;
    const QPointer<BundleIconLoader> self(this);
    const int pixels = int(side * ratio);
    QThreadPool::globalInstance()->start([self, key, bundle, side, ratio, pixels] {
        QImage image = BundleIcon::read(bundle, pixels);
        QMetaObject::invokeMethod(qApp, [self, key, image = std::move(image), side, ratio] {
            if (self)
                self->deliver(key, image, side, ratio);
        }, Qt::QueuedConnection);
    });
}

void BundleIconLoader::deliver(const QString& key, const QImage& image, int side, double devicePixelRatio)
{
    const QPixmap pixmap = image.isNull() ? BundleIcon::generic(side, devicePixelRatio)
                                          : BundleIcon::rounded(image, side, devicePixelRatio);
    // A missing icon is cached as the generic one, so its bundle is not read again.
    cache_.insert(key, pixmap);
    // take() empties the waiting list as it hands it over; labels deleted in the meantime have
    // become null and are skipped.
    for (const QPointer<QLabel>& label : waiting_.take(key))
        if (label)
            label->setPixmap(pixmap);
}
