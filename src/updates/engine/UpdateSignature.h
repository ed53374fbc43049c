#pragma once
#include <QByteArray>
#include <QString>

#include <filesystem>

// Ed25519 signatures of update archives (raw 32-byte public keys, 64-byte signatures, both base64).
namespace UpdateSignature {

// True when `base64Key` decodes to a usable 32-byte Ed25519 public key.
bool isPublicKey(const QString& base64Key);

// True only when `base64Signature` is a valid Ed25519 signature of exactly `message` under the key.
// Malformed keys or signatures verify nothing.
bool verify(const QByteArray& message, const QString& base64Signature, const QString& base64Key);

// The same for the whole content of `file`; false when the file cannot be read.
bool verifyFile(const std::filesystem::path& file, const QString& base64Signature, const QString& base64Key);

} // namespace UpdateSignature
