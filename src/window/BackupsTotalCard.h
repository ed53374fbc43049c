#pragma once
#include "window/Card.h"

#include <cstdint>
#include <filesystem>

class ElidedLabel;
class QLabel;
class QPushButton;
class SymbolLabel;

// The top card of the backups page: how many backups there are and how much they hold on disk,
// the folder they live in, and "Delete all older than 30 days…".
class BackupsTotalCard : public Card {
    Q_OBJECT
public:
    explicit BackupsTotalCard(QWidget* parent = nullptr);

    // `loading`: the count is not known yet. The button answers only when `canDeleteOlder`.
    void refresh(bool loading, std::size_t count, std::uint64_t bytes, const std::filesystem::path& folder,
                 bool canDeleteOlder);

    QLabel* totalLabel() const { return total_; }
    ElidedLabel* folderLabel() const { return folder_; }
    QPushButton* deleteOlderButton() const { return deleteOlder_; }

signals:
    void deleteOlderRequested();

private:
    SymbolLabel* heading_;
    QLabel* total_;
    ElidedLabel* folder_;
    QPushButton* deleteOlder_;
};
