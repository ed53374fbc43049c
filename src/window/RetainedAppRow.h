#pragma once
#include "scan/AppScan.h"

#include <QWidget>

#include <string>

class QLabel;

// An application whose architecture (or, for the languages list, whose languages) is left as it
// is, with the reason.
class RetainedAppRow : public QWidget {
    Q_OBJECT
public:
    enum class Topic { architecture, languages };

    RetainedAppRow(AppScan scan, QWidget* parent = nullptr, Topic topic = Topic::architecture);

    void refresh(const std::string& host);

    // The Rosetta reason for an Intel-only app on an arm64 host, the seal's when every Universal
    // binary is sealed as a resource, the general one otherwise.
    static QString reason(const AppScan& scan, const std::string& host);
    // The seal's reason for keeping every removable language.
    static QString languagesReason(const AppScan& scan);
    QLabel* reasonLabel() const { return reason_; }

private:
    AppScan scan_;
    Topic topic_;
    QLabel* name_;
    QLabel* reason_;
};
