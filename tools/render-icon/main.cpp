// Renders the program's icon artwork into the bundle resources AppIcon.png and AppIcon.icns, or
// (--hicolor) into the desktop's icon theme at the usual sizes.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

// The SVG is drawn afresh at each requested size instead of scaling one bitmap, and it fills the
// whole square whatever its own proportions.
QByteArray renderPng(QSvgRenderer& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before artwork with
    // transparent areas is drawn on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    // Painting has to finish before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    out.append(raw, 4);
}

// An icns container holding PNG entries (ic07 = 128, ic08 = 256, ic09 = 512, ic10 = 1024 pixels).
QByteArray icns(QSvgRenderer& svg)
{
    const struct { const char* type; int size; } entries[] = {{"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}};
    QByteArray body;
    for (const auto& entry : entries) {
        const QByteArray png = renderPng(svg, entry.size);
        // Exactly four characters are copied, leaving out the string's terminating null.
        body.append(entry.type, 4);
        // An entry's length counts its own header, four bytes of type and four of length, so a
        // 1000-byte PNG is recorded as 1008.
        appendBigEndian(body, static_cast<quint32>(png.size() + 8));
        body.append(png);
    }
    // The file header follows the same rule, which is why the body is built first: its size must
    // be known here.
    QByteArray file("icns");
    appendBigEndian(file, static_cast<quint32>(body.size() + 8));
    return file + body;
}

// Replaces existing content and treats a short write as failure. The parent folder must already
// exist.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// FOLDER/<n>x<n>/apps/NAME.png for the sizes desktops look up in the hicolor theme.
bool writeHicolor(QSvgRenderer& svg, const QString& folder, const QString& name)
{
    // The first failure ends the loop, leaving sizes already written on disk.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // One argument fills both %2 places, so 16 gives FOLDER/16x16/apps.
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(apps) || !write(apps + "/" + name + ".png", renderPng(svg, size)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QGuiApplication constructor, which picks the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // argc includes the program name, and testing it first ensures argv[1] exists before it is
    // read.
    const bool hicolor = argc == 5 && QByteArray(argv[1]) == "--hicolor";
    if (argc != 4 && !hicolor) {
        std::fprintf(stderr, "usage: render-icon ICON.svg OUT.png OUT.icns\n"
                             "       render-icon --hicolor ICON.svg FOLDER NAME\n");
        return 2;
    }
    // The --hicolor flag shifts the SVG path along by one argument.
    const char* source = argv[hicolor ? 2 : 1];
    QSvgRenderer svg(QString::fromLocal8Bit(source));
    if (!svg.isValid()) {
        std::fprintf(stderr, "render-icon: cannot read %s\n", source);
        return 1;
    }
    if (hicolor) {
        if (writeHicolor(svg, QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])))
            return 0;
        std::fprintf(stderr, "render-icon: cannot write the theme's icons\n");
        return 1;
    }
    if (!write(QString::fromLocal8Bit(argv[2]), renderPng(svg, 512)) || !write(QString::fromLocal8Bit(argv[3]), icns(svg))) {
        std::fprintf(stderr, "render-icon: cannot write the icon files\n");
        return 1;
    }
    return 0;
}
