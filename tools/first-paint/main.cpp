// first-paint [--timeout MS] PROGRAM [ARG ...]
//   Starts PROGRAM on the current X display and prints how many milliseconds pass until its first
//   window is painted: the first moment most of a 400 × 300 region in the middle of the screen
//   differs from what it showed before the start. Then asks the program to end (SIGTERM).
// first-paint --grab FILE [X Y WIDTH HEIGHT]
//   Saves the screen as it is now (the whole screen, or the given rectangle) into FILE (PNG).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: first-paint [--timeout MS] PROGRAM [ARG ...]\n       first-paint --grab FILE [X Y WIDTH HEIGHT]\n",
               stderr);
    return 2;
}

QRect probeRegion(const QScreen& screen)
{
    QRect region(0, 0, 400, 300);
    region.moveCenter(screen.geometry().center());
    return region;
}

QImage grab(QScreen& screen, const QRect& region)
{
    return screen.grabWindow(0, region.x(), region.y(), region.width(), region.height()).toImage();
}

// True when more than half of the pixels differ: a window, not a cursor or a blinking caret.
bool mostlyChanged(const QImage& before, const QImage& now)
{
    if (before.size() != now.size())
        return false;
    qint64 changed = 0;
    for (int y = 0; y < now.height(); y += 2)
        for (int x = 0; x < now.width(); x += 2)
            changed += before.pixel(x, y) != now.pixel(x, y);
    const qint64 sampled = qint64((now.height() + 1) / 2) * ((now.width() + 1) / 2);
    return changed * 2 > sampled;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fputs("first-paint: no screen\n", stderr);
        return 1;
    }
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args[0] == QLatin1String("--grab")) {
        if (args.size() == 2)
            return screen->grabWindow(0).save(args[1]) ? 0 : 1;
        if (args.size() != 6)
            return usage();
        int value[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            value[i] = args[2 + i].toInt(&ok);
            if (!ok || value[i] < 0)
                return usage();
        }
        return screen->grabWindow(0, value[0], value[1], value[2], value[3]).save(args[1]) ? 0 : 1;
    }

    int timeout = 20000;
    if (args.size() >= 2 && args[0] == QLatin1String("--timeout")) {
        bool ok = false;
        timeout = args[1].toInt(&ok);
        if (!ok || timeout <= 0)
            return usage();
        args = args.mid(2);
    }
    if (args.isEmpty() || args[0].startsWith(QLatin1Char('-')))
        return usage();

    const QRect region = probeRegion(*screen);
    const QImage before = grab(*screen, region);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    program.start(args[0], args.mid(1));
    if (!program.waitForStarted(5000)) {
        std::fprintf(stderr, "first-paint: cannot start %s\n", qPrintable(args[0]));
        return 1;
    }
    qint64 painted = -1;
    while (clock.elapsed() < timeout && program.state() == QProcess::Running) {
        if (mostlyChanged(before, grab(*screen, region))) {
            painted = clock.elapsed();
            break;
        }
        QThread::msleep(5);
    }
    program.terminate();
    program.waitForFinished(5000);
    if (painted < 0) {
        std::fputs("first-paint: no window appeared\n", stderr);
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(painted));
    return 0;
}
