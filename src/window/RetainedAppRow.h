#pragma once
#include "scan/AppScan.h"

#include <QWidget>

#include <string>

class QLabel;

// An application whose architecture is left as it is, with the reason.
class RetainedAppRow : public QWidget {
    Q_OBJECT
public:
    RetainedAppRow(AppScan scan, QWidget* parent = nullptr);

    void refresh(const std::string& host);

    // The Rosetta reason for an Intel-only app on an arm64 host, the general one otherwise.
    static QString reason(const AppScan& scan, const std::string& host);
    QLabel* reasonLabel() const { return reason_; }

private:
    AppScan scan_;
    QLabel* name_;
    QLabel* reason_;
};
