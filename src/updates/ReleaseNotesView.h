#pragma once
#include <QTextBrowser>

// Shows release notes as rich text. It runs no scripts and fetches nothing: images and style
// sheets the notes refer to stay empty, links are not followed.
class ReleaseNotesView : public QTextBrowser {
    Q_OBJECT
public:
    explicit ReleaseNotesView(QWidget* parent = nullptr);

    // Shows `html` as it is.
    void showHtml(const QString& html);
    // Shows downloaded notes: decoded with `encoding` (UTF-8 when empty or unknown); plain text
    // when `mimeType` is "text/plain", HTML otherwise.
    void showData(const QByteArray& data, const QString& mimeType, const QString& encoding);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
