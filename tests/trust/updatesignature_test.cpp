#include "trust/updatesignature.h"

#include <QtTest>

namespace {

// RFC 8032, section 7.1, test 2: a one-byte message.
const QByteArray rfcSeed = QByteArray::fromHex(
    "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
const QByteArray rfcPublicKey = QByteArray::fromHex(
    "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const QByteArray rfcMessage = QByteArray::fromHex("72");
const QByteArray rfcSignature = QByteArray::fromHex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

// The PKCS#8 wrapping of a raw Ed25519 seed, as OpenSSL writes it.
QByteArray pemOfSeed(const QByteArray& seed)
{
    const QByteArray der = QByteArray::fromHex("302e020100300506032b657004220420") + seed;
    return "-----BEGIN PRIVATE KEY-----\n" + der.toBase64() + "\n-----END PRIVATE KEY-----\n";
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class UpdateSignatureTest : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswer();
    void roundTrip();
    void rejects_data();
    void rejects();
    void unusablePrivateKey_data();
    void unusablePrivateKey();
    void verifyAnyWithRotatedKeys_data();
    void verifyAnyWithRotatedKeys();
    void publicKeyList_data();
    void publicKeyList();
    void wellFormedSignature_data();
    void wellFormedSignature();
    void sha256KnownAnswers_data();
    void sha256KnownAnswers();
    void sha256InPieces();
    void releaseMessageLayout();
};

// Signatures must be standard Ed25519, so operators can sign with any tool.
void UpdateSignatureTest::knownAnswer()
{
    const QByteArray pem = pemOfSeed(rfcSeed);
    QCOMPARE(UpdateSignature::publicKeyOf(pem), base64(rfcPublicKey));
    QCOMPARE(UpdateSignature::sign(rfcMessage, pem), base64(rfcSignature));
    QVERIFY(UpdateSignature::verify(rfcMessage, base64(rfcSignature), base64(rfcPublicKey)));
}

void UpdateSignatureTest::roundTrip()
{
    const UpdateSignature::KeyPair pair = UpdateSignature::generateKeyPair();
    QVERIFY(pair.privateKeyPem.startsWith("-----BEGIN PRIVATE KEY-----"));
    QCOMPARE(QByteArray::fromBase64(pair.publicKey.toLatin1()).size(), 32);
    QCOMPARE(UpdateSignature::publicKeyOf(pair.privateKeyPem), pair.publicKey);

    QByteArray archive(100000, '\0');
    for (int i = 0; i < archive.size(); ++i)
        archive[i] = char(i * 7);
    const QString signature = UpdateSignature::sign(archive, pair.privateKeyPem);
    QCOMPARE(QByteArray::fromBase64(signature.toLatin1()).size(), 64);
    QVERIFY(UpdateSignature::verify(archive, signature, pair.publicKey));
    QVERIFY(UpdateSignature::verify(QByteArray(), UpdateSignature::sign(QByteArray(), pair.privateKeyPem),
                                    pair.publicKey));

    const UpdateSignature::KeyPair other = UpdateSignature::generateKeyPair();
    QVERIFY(other.publicKey != pair.publicKey);
}

void UpdateSignatureTest::rejects_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("publicKey");

    const QString key = base64(rfcPublicKey);
    const QString signature = base64(rfcSignature);
    QByteArray flippedSignature = rfcSignature;
    flippedSignature[40] = char(flippedSignature[40] ^ 0x01);
    const QString otherKey = base64(QByteArray::fromHex(
        "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));

    QTest::newRow("tampered data") << QByteArray("s") << signature << key;
    QTest::newRow("extra byte") << rfcMessage + '\0' << signature << key;
    QTest::newRow("truncated data") << QByteArray() << signature << key;
    QTest::newRow("flipped signature bit") << rfcMessage << base64(flippedSignature) << key;
    QTest::newRow("another key") << rfcMessage << signature << otherKey;
    QTest::newRow("no signature") << rfcMessage << QString() << key;
    QTest::newRow("no key") << rfcMessage << signature << QString();
    QTest::newRow("short signature") << rfcMessage << base64(rfcSignature.left(63)) << key;
    QTest::newRow("long signature") << rfcMessage << base64(rfcSignature + 'x') << key;
    QTest::newRow("short key") << rfcMessage << signature << base64(rfcPublicKey.left(31));
    QTest::newRow("long key") << rfcMessage << signature << base64(rfcPublicKey + 'x');
    QTest::newRow("signature not base64") << rfcMessage << QString(signature).replace(10, 1, "*") << key;
    QTest::newRow("key not base64") << rfcMessage << signature << QString(key).replace(3, 1, "!");
    QTest::newRow("non-latin signature") << rfcMessage << QString(signature).replace(0, 1, QChar(0x0416))
                                         << key;
    QTest::newRow("key and signature swapped") << rfcMessage << key << signature;
}

void UpdateSignatureTest::rejects()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, signature);
    QFETCH(QString, publicKey);
    QVERIFY(!UpdateSignature::verify(data, signature, publicKey));
}

void UpdateSignatureTest::unusablePrivateKey_data()
{
    QTest::addColumn<QByteArray>("pem");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    QTest::newRow("public key only")
        << ("-----BEGIN PUBLIC KEY-----\n"
            + (QByteArray::fromHex("302a300506032b6570032100") + rfcPublicKey).toBase64()
            + "\n-----END PUBLIC KEY-----\n");
    // An X25519 key is a valid key of the wrong algorithm.
    QTest::newRow("x25519 key")
        << ("-----BEGIN PRIVATE KEY-----\n"
            + (QByteArray::fromHex("302e020100300506032b656e04220420") + rfcSeed).toBase64()
            + "\n-----END PRIVATE KEY-----\n");
}

void UpdateSignatureTest::unusablePrivateKey()
{
    QFETCH(QByteArray, pem);
    QVERIFY(UpdateSignature::sign("archive", pem).isEmpty());
    QVERIFY(UpdateSignature::publicKeyOf(pem).isEmpty());
}

void UpdateSignatureTest::verifyAnyWithRotatedKeys_data()
{
    QTest::addColumn<QString>("signedBy"); // "old", "new" or "unknown"
    QTest::addColumn<QStringList>("builtIn");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("old key, both built in") << "old" << QStringList{"old", "new"} << true;
    QTest::newRow("new key, both built in") << "new" << QStringList{"old", "new"} << true;
    QTest::newRow("unknown key, both built in") << "unknown" << QStringList{"old", "new"} << false;
    QTest::newRow("old key after it was dropped") << "old" << QStringList{"new"} << false;
    QTest::newRow("new key before it was added") << "new" << QStringList{"old"} << false;
    QTest::newRow("no key built in") << "new" << QStringList() << false;
    QTest::newRow("a malformed key before the right one") << "new" << QStringList{"malformed", "new"} << true;
}

void UpdateSignatureTest::verifyAnyWithRotatedKeys()
{
    QFETCH(QString, signedBy);
    QFETCH(QStringList, builtIn);
    QFETCH(bool, accepted);

    static const QMap<QString, UpdateSignature::KeyPair> keys{{"old", UpdateSignature::generateKeyPair()},
                                                              {"new", UpdateSignature::generateKeyPair()},
                                                              {"unknown", UpdateSignature::generateKeyPair()}};
    QStringList publicKeys;
    for (const QString& name : builtIn)
        publicKeys << (keys.contains(name) ? keys.value(name).publicKey : QStringLiteral("not a key"));
    const QByteArray data = "options file";
    const QString signature = UpdateSignature::sign(data, keys.value(signedBy).privateKeyPem);
    QCOMPARE(UpdateSignature::verifyAny(data, signature, publicKeys), accepted);
    QVERIFY(!UpdateSignature::verifyAny(data + ' ', signature, publicKeys));
}

// The build setting as operators write it.
void UpdateSignatureTest::publicKeyList_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("one key") << "AAA=" << QStringList{"AAA="};
    QTest::newRow("two keys") << "AAA=,BBB=" << QStringList{"AAA=", "BBB="};
    QTest::newRow("spaces and a trailing comma") << " AAA= , BBB= ," << QStringList{"AAA=", "BBB="};
    QTest::newRow("commas only") << ",," << QStringList();
}

void UpdateSignatureTest::publicKeyList()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, keys);
    QCOMPARE(UpdateSignature::parsePublicKeys(setting), keys);
}

void UpdateSignatureTest::wellFormedSignature_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("wellFormed");
    QTest::newRow("64 bytes") << base64(rfcSignature) << true;
    QTest::newRow("63 bytes") << base64(rfcSignature.left(63)) << false;
    QTest::newRow("65 bytes") << base64(rfcSignature + 'x') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("line break inside") << base64(rfcSignature).insert(20, '\n') << false;
    QTest::newRow("not base64") << base64(rfcSignature).replace(5, 1, "*") << false;
}

void UpdateSignatureTest::wellFormedSignature()
{
    QFETCH(QString, signature);
    QFETCH(bool, wellFormed);
    QCOMPARE(UpdateSignature::isWellFormedSignature(signature), wellFormed);
}

// FIPS 180-2 examples.
void UpdateSignatureTest::sha256KnownAnswers_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

void UpdateSignatureTest::sha256KnownAnswers()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, hex);
    QCOMPARE(UpdateSignature::sha256Hex(data), hex);
}

// Fed in pieces, as publish hashes archives while writing them.
void UpdateSignatureTest::sha256InPieces()
{
    QByteArray data(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 31 + (i >> 9));
    UpdateSignature::Sha256 hash;
    hash.add(data.constData(), 1000);
    QCOMPARE(hash.hex(), UpdateSignature::sha256Hex(data.left(1000)));
    hash.add(data.constData() + 1000, data.size() - 1000);
    QCOMPARE(hash.hex(), UpdateSignature::sha256Hex(data));
}

// The updater and publish must build the same bytes: any change here breaks
// every published release signature.
void UpdateSignatureTest::releaseMessageLayout()
{
    QCOMPARE(UpdateSignature::releaseMessage("abc", QStringLiteral("2.15"), QStringLiteral("korvel-updater")),
             QByteArray("korvel-updater-release\n2.15\nkorvel-updater\n"
                        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QCOMPARE(UpdateSignature::releaseMessage(QByteArray(), QStringLiteral("02.150"),
                                             QString::fromUtf8("обновление.exe")),
             "korvel-updater-release\n02.150\n" + QString::fromUtf8("обновление.exe").toUtf8()
                 + "\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

QTEST_GUILESS_MAIN(UpdateSignatureTest)
#include "updatesignature_test.moc"
