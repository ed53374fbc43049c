/*
 * Checks Ed25519 signatures with OpenSSL over bytes held in memory, without keeping any state.
 * Text from outside first passes decode(), which insists on the exact length, and verifyFile()
 * loads the file and hands it to verify(). Each failing step gives a plain false, so callers
 * cannot tell a malformed key from a wrong signature.
 */
#include "updates/engine/UpdateSignature.h"

#include <openssl/evp.h>

#include <QFile>

#include <memory>

namespace UpdateSignature {
namespace {

constexpr qsizetype keyLength = 32;
constexpr qsizetype signatureLength = 64;

struct FreeKey { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct FreeContext { void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); } };
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;

std::optional<QByteArray> decode(const QString& base64, qsizetype expectedLength)
{
    // Strict decoding refuses stray characters instead of skipping them, while the trim lets a
    // signature file end in a newline. A 64-byte signature is 88 characters of base64, a 32-byte
    // key 44.
    const auto result = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != expectedLength)
        return std::nullopt;
    return result.decoded;
}

Key publicKey(const QString& base64Key)
{
    const auto raw = decode(base64Key, keyLength);
    if (!raw)
        return nullptr;
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*>(raw->constData()), size_t(raw->size())));
}

} // namespace

bool isPublicKey(const QString& base64Key)
{
    return publicKey(base64Key) != nullptr;
}

bool verify(const QByteArray& message, const QString& base64Signature, const QString& base64Key)
{
    const Key key = publicKey(base64Key);
    const auto signature = decode(base64Signature, signatureLength);
    if (!key || !signature)
        return false;
    std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL reports failure as 0 or a negative value, so only exactly 1 counts as valid.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                            size_t(signature->size()), reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

bool verifyFile(const std::filesystem::path& file, const QString& base64Signature, const QString& base64Key)
{
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = in.readAll();
    // readAll returns what it got even after an error, so a short read shows only here.
    if (in.error() != QFileDevice::NoError)
        return false;
    return verify(content, base64Signature, base64Key);
}

} // namespace UpdateSignature
