/*
 * Displays release notes in a Qt text browser that stays on the notes: text arrives as ready HTML
 * or as raw bytes to decode, and resource requests get empty data.
 */
#include "updates/ReleaseNotesView.h"

#include <QStringDecoder>

ReleaseNotesView::ReleaseNotesView(QWidget* parent) : QTextBrowser(parent)
{
    // Without this a click would replace the notes with the link's target.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

void ReleaseNotesView::showHtml(const QString& html)
{
    setHtml(html);
}

void ReleaseNotesView::showData(const QByteArray& data, const QString& mimeType, const QString& encoding)
{
    QStringDecoder decoder(encoding.isEmpty() ? "utf-8" : encoding.toLatin1().constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    if (mimeType.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0)
        setPlainText(text);
    else
        setHtml(text);
}

QVariant ReleaseNotesView::loadResource(int, const QUrl&)
{
    // Not an empty QVariant: the document would then read local files itself.
    return QVariant(QByteArray());
}
