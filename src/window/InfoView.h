#pragma once
#include <QList>
#include <QString>
#include <QWidget>

#include <filesystem>

class AppUpdateCard;
class AppUpdates;
class Card;
class QLabel;
class SymbolLabel;

// The information view: the update card, the product card and six cards describing what the
// program does. Re-worded at every refresh.
class InfoView : public QWidget {
    Q_OBJECT
public:
    // `bundle`: the program's own bundle, for the version texts (empty: the running program's).
    InfoView(std::filesystem::path bundle, AppUpdates* updates = nullptr, QWidget* parent = nullptr);

    void refresh();

    AppUpdateCard* updateCard() const { return updateCard_; }
    QLabel* productVersion() const { return version_; }
    struct Feature {
        SymbolLabel* heading;
        QLabel* text;
    };
    const QList<Feature>& features() const { return features_; }
    // Why some languages or binaries stay: the seal keeps the signature valid (after "Back up and verify").
    const Feature& sealFeature() const { return seal_; }

private:
    Card* makeSealCard();

    std::filesystem::path bundle_;
    QString versionText_; // read once: the installed version cannot change while the program runs
    AppUpdateCard* updateCard_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* subtitle_;
    QLabel* version_;
    QList<Feature> features_;
    Feature seal_{};
};
