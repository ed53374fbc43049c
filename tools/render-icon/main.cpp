// Renders the program's icon artwork into the bundle resources AppIcon.png and AppIcon.icns.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

QByteArray renderPng(QSvgRenderer& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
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
        body.append(entry.type, 4);
        appendBigEndian(body, static_cast<quint32>(png.size() + 8));
        body.append(png);
    }
    QByteArray file("icns");
    appendBigEndian(file, static_cast<quint32>(body.size() + 8));
    return file + body;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: render-icon ICON.svg OUT.png OUT.icns\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "render-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!write(QString::fromLocal8Bit(argv[2]), renderPng(svg, 512)) || !write(QString::fromLocal8Bit(argv[3]), icns(svg))) {
        std::fprintf(stderr, "render-icon: cannot write the icon files\n");
        return 1;
    }
    return 0;
}
