// A stand-in desktop application with one document window, for the tests that quit applications
// the way the desktop does. It reads its behaviour from Contents/Resources/fixture-mode of its bundle:
//   "saved"   (default) the window closes when asked, and the program ends;
//   "changed" the document has unsaved changes: asked to close, the window stays and asks
//             "Save changes?", like an editor waiting for its user.
// It reports to the test through files in Contents/Resources: ready-<pid> once its window is shown,
// asked-<pid> growing by one byte each time its window is asked to close, and terms-<pid> when a SIGTERM reached it (it
// then ends). SIGUSR1 is its user answering an open "Save changes?" with "Don't Save": the window
// closes and the program ends. It ends by itself as soon as its bundle's Info.plist is gone, or after
// ten minutes.
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int termPipe[2] = {-1, -1};

// The signal's number goes through the pipe, to be handled on the event loop.
void onSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(termPipe[1], &byte, 1);
}

QString ownBundle()
{
    QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    for (int i = 0; i < 3; ++i)
        path = path.left(path.lastIndexOf(QLatin1Char('/')));
    return path;
}

QString resource(const QString& bundle, const QString& name)
{
    return bundle + QStringLiteral("/Contents/Resources/") + name;
}

void touch(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Append);
    file.write("x");
}

class DocumentWindow : public QWidget {
public:
    DocumentWindow(QString bundle, bool changed) : bundle_(std::move(bundle)), changed_(changed)
    {
        setWindowTitle(changed_ ? QStringLiteral("Document — edited") : QStringLiteral("Document"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(changed_ ? QStringLiteral("Unsaved changes") : QStringLiteral("Saved")));
        resize(320, 200);
    }

    // The user discards the changes in the open question; without one nothing happens.
    void discard()
    {
        if (!question_)
            return;
        changed_ = false;
        question_->done(QMessageBox::Discard);
        close();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        touch(resource(bundle_, QStringLiteral("asked-%1").arg(::getpid())));
        if (!changed_) {
            event->accept();
            return;
        }
        event->ignore();
        if (question_)
            return;
        question_ = new QMessageBox(QMessageBox::Question, QStringLiteral("Document"), QStringLiteral("Save changes?"),
                                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        question_->setWindowModality(Qt::WindowModal);
        question_->show();
    }

private:
    QString bundle_;
    bool changed_;
    QMessageBox* question_ = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QString bundle = ownBundle();

    QFile modeFile(resource(bundle, QStringLiteral("fixture-mode")));
    const bool changed = modeFile.open(QIODevice::ReadOnly) && modeFile.readAll().trimmed() == "changed";

    ::socketpair(AF_UNIX, SOCK_STREAM, 0, termPipe);
    QSocketNotifier terms(termPipe[0], QSocketNotifier::Read);
    DocumentWindow window(bundle, changed);
    QObject::connect(&terms, &QSocketNotifier::activated, [&] {
        char signal = 0;
        if (::read(termPipe[0], &signal, 1) == 1 && signal == SIGUSR1) {
            window.discard();
            return;
        }
        touch(resource(bundle, QStringLiteral("terms-%1").arg(::getpid())));
        QCoreApplication::exit(0);
    });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onSignal);

    window.show();

    const QDateTime started = QDateTime::currentDateTime();
    bool ready = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!ready && window.windowHandle() && window.windowHandle()->isExposed()) {
            touch(resource(bundle, QStringLiteral("ready-%1").arg(::getpid())));
            ready = true;
        }
        if (!QFile::exists(bundle + QStringLiteral("/Contents/Info.plist")) || started.secsTo(QDateTime::currentDateTime()) > 600)
            QCoreApplication::exit(0);
    });
    watch.start(100);
    return app.exec();
}
