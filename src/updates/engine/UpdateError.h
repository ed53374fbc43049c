#pragma once
#include <QString>
#include <QVariantMap>

#include <exception>
#include <string>

// An error of the update engine or of its delegate, handed to the user driver as it is.
// The driver tells cases apart by `domain` and `code`; `userInfo` carries details such as the
// reason why no update was found. what() gives `message`, so a generic handler shows the real text.
struct UpdateError : std::exception {
    static constexpr const char* engineDomain = "Parvela.UpdateEngine";
    // Key of `userInfo` holding the integer reason of an update-not-found error.
    static constexpr const char* reasonKey = "reason";

    // Codes of the engine domain.
    enum Code : int {
        noUpdateFound = 1001,
        notInstallable = 1003,        // the bundle's folder cannot be written to
        configuration = 2001,         // feed address or public key missing from the host bundle
        feedUnavailable = 2002,       // the feed could not be fetched
        feedInvalid = 2003,           // the feed could not be read
        downloadFailed = 2004,
        signatureInvalid = 3001,      // the archive's Ed25519 signature does not verify
        archiveInvalid = 3002,        // unsafe archive, or not exactly one bundle of this program
        installFailed = 4001,
    };

    // Reasons of a noUpdateFound error.
    enum Reason : int {
        noReason = 0,
        onLatestVersion = 1,
        newerThanLatest = 2,
        notCompatible = 3,
    };

    UpdateError() = default;
    UpdateError(QString domain, int code, QString message, QVariantMap userInfo = {})
        : domain(std::move(domain)), code(code), message(std::move(message)), userInfo(std::move(userInfo))
    {
    }

    // `message` in UTF-8, as it reads at the moment of the call.
    const char* what() const noexcept override
    {
        whatText_ = message.toStdString();
        return whatText_.c_str();
    }

    QString domain;
    int code = 0;
    QString message;   // the text a user could be shown; English, for diagnostics
    QVariantMap userInfo;

    static UpdateError engine(Code code, QString message) { return {engineDomain, code, std::move(message), {}}; }
    static UpdateError notFound(Reason reason, QString message)
    {
        return {engineDomain, noUpdateFound, std::move(message), {{reasonKey, int(reason)}}};
    }

private:
    mutable std::string whatText_;
};
