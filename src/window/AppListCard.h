#pragma once
#include "scan/AppScan.h"
#include "window/Card.h"

#include <QList>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;
class SymbolLabel;
class TrimWindowState;

// One of the per-application lists shown after a scan: languages to remove, Universal apps,
// retained architectures, languages kept for the seal, ignored apps. Rows are made anew only when the list's records change;
// otherwise every row re-reads its texts and switch.
class AppListCard : public Card {
    Q_OBJECT
public:
    enum class Kind { languages, universal, retained, languagesKept, ignored };

    AppListCard(TrimWindowState& state, Kind kind, QWidget* parent = nullptr);

    void refresh(const std::vector<AppScan>& records, const std::string& host);

    Kind kind() const { return kind_; }
    SymbolLabel* heading() const { return heading_; }
    QLabel* note() const { return note_; }
    QLabel* emptyNote() const { return empty_; }
    const QList<QWidget*>& rows() const { return rows_; }

    // "Apple Silicon" / "Apple silicon" on an arm64 host, "Intel" otherwise.
    static QString hostName(const std::string& host);

private:
    void rebuild(const std::vector<AppScan>& records);
    void refreshTexts(bool empty, const std::string& host);

    TrimWindowState& state_;
    Kind kind_;
    SymbolLabel* heading_;
    QLabel* note_;
    QLabel* empty_;
    QVBoxLayout* rowLayout_;
    QList<QWidget*> rows_;
    std::vector<std::string> ids_;
};
