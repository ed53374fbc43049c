/*
 * Checks detached Ed25519 signatures over byte arrays and files, with keys and signatures passed
 * as base64 text. Most tests sign with TestSigningKey and then change one thing at a time: the
 * message, the signature or the key. The last one signs with the openssl command, so that
 * verification is also held against an independent signer. Bad input of every kind tried here has
 * to give false.
 */
#include "updates/UpdateFixtures.h"
#include "updates/engine/UpdateSignature.h"

#include "support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(UpdateSignature, AcceptsOnlyTheSignedBytesUnderTheRightKey)
{
    const TestSigningKey key, otherKey;
    // The length is given because the text holds a zero byte: without it the array would end after
    // the first 14 of the 27 bytes, and nothing after the zero would be covered.
    const QByteArray message("archive bytes \0 with a zero", 27);
    const QString signature = key.sign(message);
    EXPECT_TRUE(UpdateSignature::verify(message, signature, key.publicKey()));

    QByteArray tampered = message;
    // Same length, one byte changed: the 'h' of "archive" becomes 'X'. The next check covers a
    // changed length.
    tampered[3] = 'X';
    EXPECT_FALSE(UpdateSignature::verify(tampered, signature, key.publicKey()));
    EXPECT_FALSE(UpdateSignature::verify(message + "x", signature, key.publicKey()));
    EXPECT_FALSE(UpdateSignature::verify(message, signature, otherKey.publicKey()));
    // A genuine signature of the same message, but made by the other key.
    EXPECT_FALSE(UpdateSignature::verify(message, otherKey.sign(message), key.publicKey()));
}

TEST(UpdateSignature, MalformedKeysAndSignaturesVerifyNothing)
{
    const TestSigningKey key;
    const QByteArray message("m");
    const QString signature = key.sign(message);
    // Besides text that is not base64, the list has keys of the wrong length: 20 characters of
    // base64 hold 15 bytes where a key has 32, and a signature holds 64.
    for (const QString& badKey : {QString(), QStringLiteral("not base64 !!"), QStringLiteral("c2hvcnQ="),
                                  key.publicKey().left(20), signature}) {
        EXPECT_FALSE(UpdateSignature::isPublicKey(badKey)) << badKey.toStdString();
        EXPECT_FALSE(UpdateSignature::verify(message, signature, badKey)) << badKey.toStdString();
    }
    for (const QString& badSignature : {QString(), QStringLiteral("%%%"), signature.left(40), key.publicKey()})
        EXPECT_FALSE(UpdateSignature::verify(message, badSignature, key.publicKey())) << badSignature.toStdString();
    // The counterpart to the loop above: a check that refused everything would fail here.
    EXPECT_TRUE(UpdateSignature::isPublicKey(key.publicKey()));
}

TEST(UpdateSignature, VerifiesFilesAndRefusesMissingOnes)
{
    const TestSigningKey key;
    TempDir dir;
    writeFile(dir / "archive", "content");
    const QString signature = key.sign("content");
    EXPECT_TRUE(UpdateSignature::verifyFile(dir / "archive", signature, key.publicKey()));
    // The signature stays that of the shorter content, so verifyFile has to notice the one added
    // character.
    writeFile(dir / "archive", "content!");
    EXPECT_FALSE(UpdateSignature::verifyFile(dir / "archive", signature, key.publicKey()));
    EXPECT_FALSE(UpdateSignature::verifyFile(dir / "missing", signature, key.publicKey()));
}

// The recipe for publishers in UpdateFeed.h, checked against the openssl command line.
TEST(UpdateSignature, AcceptsSignaturesMadeWithTheOpensslCommand)
{
    if (!std::filesystem::exists("/usr/bin/openssl"))
        GTEST_SKIP() << "no openssl command";
    TempDir dir;
    // Only the standard output is returned, and the exit code is not looked at. A failed command
    // shows up as missing output, which the size check on the signature catches. Arguments go to
    // the program as a list, without a shell, so paths need no quoting.
    const auto run = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/openssl"), arguments);
        process.waitForFinished(60000);
        return process.readAllStandardOutput();
    };
    const QString key = QString::fromStdString((dir / "key.pem").string());
    const QString archive = QString::fromStdString((dir / "archive.tar.gz").string());
    writeFile(dir / "archive.tar.gz", std::string(5000, 'a'));
    run({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"), QStringLiteral("-out"), key});
    const QByteArray publicDer = run({QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
                                      QStringLiteral("-outform"), QStringLiteral("DER")});
    // -rawin signs the content of the file itself and not a digest made beforehand. The output is
    // the bare 64-byte signature, without any wrapping.
    const QByteArray signature = run({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"), key,
                                      QStringLiteral("-rawin"), QStringLiteral("-in"), archive});
    ASSERT_EQ(signature.size(), 64);
    // The DER form of an Ed25519 public key is 44 bytes: a fixed header of 12, then the 32 bytes
    // of the key. The verifier takes only the latter.
    const QString publicKey = QString::fromLatin1(publicDer.right(32).toBase64());
    EXPECT_TRUE(UpdateSignature::verifyFile(dir / "archive.tar.gz", QString::fromLatin1(signature.toBase64()), publicKey));
}
