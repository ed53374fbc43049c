#pragma once
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <filesystem>

class QLabel;

// The icon of an application bundle as the file manager would show it: the bundle's own icon
// file (CFBundleIconFile in Contents/Resources, ".icns" added when the name has no extension),
// else a generic application icon. Rounded to a radius of 7 at 34 points, in proportion otherwise.
namespace BundleIcon {

// Reads and scales the bundle's own icon; a null image when it has none or it is unreadable.
// Reads files, so the window calls it on a worker thread.
QImage read(const std::filesystem::path& bundle, int pixels);
// The generic application icon, `side` points square.
QPixmap generic(int side, double devicePixelRatio);
// `image` scaled to `side` points and clipped to the rounded square.
QPixmap rounded(const QImage& image, int side, double devicePixelRatio);

} // namespace BundleIcon

// Shows bundle icons in labels without reading files on the GUI thread: the generic icon at once,
// the bundle's own when a worker has read it; every icon is read once per size.
class BundleIconLoader : public QObject {
    Q_OBJECT
public:
    static BundleIconLoader& shared();

    void show(QLabel* target, const std::filesystem::path& bundle, int side);

private:
    BundleIconLoader() = default;
    void deliver(const QString& key, const QImage& image, int side, double devicePixelRatio);

    QHash<QString, QPixmap> cache_;
    QHash<QString, QList<QPointer<QLabel>>> waiting_;
};
