#pragma once
#include "clean/BackupCatalog.h"

#include <QWidget>

class ElidedLabel;
class QLabel;
class QPushButton;

// One backup: the copy's icon, the app's name, where it came from, when it was made and its size
// on disk, then "Restore…" and "Delete…". A row of a cleanup that was cut off is marked.
class BackupRow : public QWidget {
    Q_OBJECT
public:
    explicit BackupRow(BackupCatalog::Entry entry, QWidget* parent = nullptr);

    // Texts in the language of the moment; the buttons answer only when `enabled`.
    void refresh(bool enabled);

    const BackupCatalog::Entry& entry() const { return entry_; }
    bool isMarked() const { return marked_; }
    void setMarked(bool marked);

    QLabel* nameLabel() const { return name_; }
    ElidedLabel* originLabel() const { return origin_; }
    QLabel* detailsLabel() const { return details_; }
    QLabel* markLabel() const { return mark_; }
    QPushButton* restoreButton() const { return restore_; }
    QPushButton* deleteButton() const { return delete_; }

signals:
    void restoreRequested(const BackupCatalog::Entry& entry);
    void deleteRequested(const BackupCatalog::Entry& entry);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BackupCatalog::Entry entry_;
    bool marked_ = false;
    QLabel* name_;
    ElidedLabel* origin_;
    QLabel* details_;
    QLabel* mark_;
    QPushButton* restore_;
    QPushButton* delete_;
};
