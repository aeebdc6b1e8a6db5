/*
 * Checks the keybag code in two ways. First, AES key unwrap and PBKDF2-SHA1 are checked against
 * fixed vectors and the openssl command line. Then a keybag written by the fixture generator is
 * parsed, unlocked with a password and used to unwrap file keys. initTestCase must run first: it
 * generates a password-protected backup and keeps the generator's JSON report and the hex-decoded
 * keybag bytes. Every later slot parses its own BackupKeyBag from those bytes, so an unlock in one
 * slot never carries over to another.
 */
#include "BackupCrypto.h"
#include "BackupFixture.h"
#include "BackupKeyBag.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace backupfixture;

class TestBackupKeyBag : public QObject
{
    Q_OBJECT

private:
    // Holds the sample source and the generated backup for the whole run.
    QTemporaryDir m_tmp;
    // The generator's JSON report. Slots read the "keybag" and "truncatedKeybag" entries and
    // per-file records from it.
    QJsonObject m_expected;
    // Raw keybag bytes, decoded once from the report's hex and parsed afresh by each slot.
    QByteArray m_blob;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString source = m_tmp.filePath(QStringLiteral("source"));
        const QString error = makeSampleSource(source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QString failure;
        // The password holds a non-ASCII character, so the byte encoding chosen at unlock matters.
        // An iteration count of 7 keeps key derivation quick, and parseGeneratedKeyBag reads it
        // back from ITER.
        m_expected = generate(source, m_tmp.filePath(QStringLiteral("enc")),
                              {QStringLiteral("--cases"), QStringLiteral("--password"), QStringLiteral("s3cret \u00e9"),
                               QStringLiteral("--iter"), QStringLiteral("7")},
                              &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_blob = QByteArray::fromHex(m_expected.value(QStringLiteral("keybag")).toString().toLatin1());
        // An empty blob would mean the report had no "keybag" entry or its hex did not decode.
        QVERIFY(!m_blob.isEmpty());
    }

    // RFC 3394 section 4.6: 256 bits of key data with a 256-bit KEK.
    void keyUnwrap_data()
    {
        QTest::addColumn<QByteArray>("kek");
        QTest::addColumn<QByteArray>("wrapped");
        QTest::addColumn<QByteArray>("key");

        const QByteArray kek = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
        const QByteArray wrapped = QByteArray::fromHex(
            "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21");
        const QByteArray key = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");
        QByteArray tampered = wrapped;
        // Flipping one bit must make the integrity check fail, so the unwrap returns an empty
        // array rather than wrong key bytes.
        tampered[10] = char(tampered[10] ^ 1);

        // The vector's 40 wrapped bytes are an 8-byte check block plus 32 bytes of key. Appending
        // "abc" gives 43 bytes, and the expected result is the same key, so the 3 extra bytes are
        // ignored. Only the first 32 bytes of a longer KEK are used, while a 31-byte KEK, a
        // 16-byte input and an empty input all give an empty result.
        QTest::newRow("rfc 3394 4.6") << kek << wrapped << key;
        QTest::newRow("trailing partial block ignored") << kek << wrapped + QByteArray("abc") << key;
        QTest::newRow("longer kek uses 32 bytes") << kek + QByteArray("extra") << wrapped << key;
        QTest::newRow("integrity failure") << kek << tampered << QByteArray();
        QTest::newRow("kek under 32 bytes") << kek.left(31) << wrapped << QByteArray();
        QTest::newRow("one block of key data") << kek << wrapped.left(16) << QByteArray();
        QTest::newRow("empty") << kek << QByteArray() << QByteArray();
    }

    void keyUnwrap()
    {
        QFETCH(QByteArray, kek);
        QFETCH(QByteArray, wrapped);
        QFETCH(QByteArray, key);
        // Comparing hex text makes a failing row print readable bytes.
        QCOMPARE(aesKeyUnwrap(kek, wrapped).toHex(), key.toHex());
    }

    // RFC 6070 vectors.
    void pbkdf2_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<quint32>("iterations");
        QTest::addColumn<QByteArray>("key");

        QTest::newRow("c=1") << QByteArray("password") << QByteArray("salt") << 1u
                             << QByteArray("0c60c80f961f0e71f3a9b524af6012062fe037a6");
        // pbkdf2Sha1 must treat zero iterations as one, so this row expects the same bytes as c=1.
        QTest::newRow("c=0 acts as 1") << QByteArray("password") << QByteArray("salt") << 0u
                                       << QByteArray("0c60c80f961f0e71f3a9b524af6012062fe037a6");
        QTest::newRow("c=2") << QByteArray("password") << QByteArray("salt") << 2u
                             << QByteArray("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
        QTest::newRow("c=4096") << QByteArray("password") << QByteArray("salt") << 4096u
                                << QByteArray("4b007901b765489abead49d926f721d065a429c1");
        QTest::newRow("long password and salt")
            << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096u
            << QByteArray("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
        QTest::newRow("embedded zero") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096u
                                       << QByteArray("56fa6aa75548099dcc37d7f03425e0c3");
    }

    void pbkdf2()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(quint32, iterations);
        QFETCH(QByteArray, key);
        // The key column is hex text, so half its length is the requested output size. For
        // example, 40 hex characters ask for 20 bytes, and the 50 characters of the long row ask
        // for 25 bytes, which is more than one SHA-1 output block.
        QCOMPARE(pbkdf2Sha1(password, salt, iterations, key.size() / 2).toHex(), key);
    }

    void pbkdf2MatchesOpenssl()
    {
        const QByteArray salt = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f9001122334");
        // Derives the same 32-byte key with the openssl command line. Its output is normalised
        // below by trimming it, dropping ':' separators and lower-casing it to match toHex.
        const QByteArray out = runTool(QStringLiteral("openssl"),
                                       {QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"),
                                        QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA1"),
                                        QStringLiteral("-kdfopt"), QStringLiteral("pass:backup password"),
                                        QStringLiteral("-kdfopt"), QStringLiteral("hexsalt:") + QString::fromLatin1(salt.toHex()),
                                        QStringLiteral("-kdfopt"), QStringLiteral("iter:1000"), QStringLiteral("PBKDF2")});
        // An empty result means the tool did not run or printed nothing.
        QVERIFY(!out.isEmpty());
        QCOMPARE(pbkdf2Sha1("backup password", salt, 1000, 32).toHex(),
                 out.trimmed().replace(':', "").toLower());
    }

    void parseGeneratedKeyBag()
    {
        const BackupKeyBag bag = BackupKeyBag::parse(m_blob);
        for (const char *tag : {"VERS", "TYPE", "UUID", "HMCK", "WRAP", "SALT", "ITER"})
            QVERIFY2(bag.attributes.contains(QLatin1String(tag)), tag);
        QCOMPARE(bag.attributes.value(QStringLiteral("UUID")).size(), 16);
        QCOMPARE(keyBagUInt32(bag.attributes, QStringLiteral("ITER")), 7u);
        // Classes are keyed by number, in ascending order, for the classes this generated bag
        // holds.
        QCOMPARE(bag.classKeys.keys(), (QList<int>{1, 2, 3, 4, 6, 11}));
        for (auto it = bag.classKeys.cbegin(); it != bag.classKeys.cend(); ++it) {
            for (const char *tag : {"UUID", "CLAS", "WRAP", "KTYP", "WPKY"})
                QVERIFY2(it->contains(QLatin1String(tag)), tag);
            // The map key of each class entry is the number in its own CLAS value.
            QCOMPARE(int(keyBagUInt32(*it, QStringLiteral("CLAS"))), it.key());
            // 40 bytes is the 8-byte check block plus a 32-byte wrapped key, the layout
            // aesKeyUnwrap expects.
            QCOMPARE(it->value(QStringLiteral("WPKY")).size(), 40);
            // In this generated bag, PBKY is present exactly for the odd class numbers.
            QCOMPARE(it->contains(QStringLiteral("PBKY")), it.key() % 2 == 1);
            // KEY is only added by unlock, so a freshly parsed bag has none.
            QVERIFY(!it->contains(QStringLiteral("KEY")));
        }
    }

    void unlockWithPassword()
    {
        BackupKeyBag bag = BackupKeyBag::parse(m_blob);
        const QJsonObject record = expectedRecord(m_expected, QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
        const QByteArray wrapped = QByteArray::fromHex(record.value(QStringLiteral("key")).toString().toLatin1());
        const int pclass = record.value(QStringLiteral("protectionClass")).toInt();
        // 44 bytes is a 4-byte class prefix plus the 40-byte wrapped key, and mid(4) drops the
        // prefix.
        QCOMPARE(wrapped.size(), 44);
        QVERIFY(bag.unwrapFileKey(pclass, wrapped.mid(4)).isEmpty()); // not unlocked yet

        // The password goes in as UTF-8, so é contributes two bytes.
        QVERIFY(bag.unlock(QStringLiteral("s3cret \u00e9").toUtf8()));
        for (auto it = bag.classKeys.cbegin(); it != bag.classKeys.cend(); ++it)
            QCOMPARE(it->value(QStringLiteral("KEY")).size(), it.key() == 6 ? 0 : 32);

        QCOMPARE(bag.unwrapFileKey(pclass, wrapped.mid(4)).toHex(), record.value(QStringLiteral("fileKey")).toString().toLatin1());
        QVERIFY(bag.unwrapFileKey(pclass, wrapped).isEmpty()); // still carrying its class prefix
        // A class number the bag does not hold gives an empty key.
        QVERIFY(bag.unwrapFileKey(99, wrapped.mid(4)).isEmpty());

        const QJsonObject device = expectedRecord(m_expected, QStringLiteral("HomeDomain"), QStringLiteral("Library/Cases/device-only.txt"));
        const QByteArray deviceKey = QByteArray::fromHex(device.value(QStringLiteral("key")).toString().toLatin1());
        // Class 6 has no KEY after unlock, so its files stay locked.
        QVERIFY(bag.unwrapFileKey(6, deviceKey.mid(4)).isEmpty());

        BackupKeyBag wrong = BackupKeyBag::parse(m_blob);
        // A fresh parse is needed here; reusing the unlocked bag would already hold keys.
        QVERIFY(!wrong.unlock("s3cret"));
        // A bag parsed from nothing has no class keys, and unlock still reports success.
        QVERIFY(BackupKeyBag::parse(QByteArray()).unlock("anything"));
    }

    void truncatedBlobs_data()
    {
        // A non-negative cut is a prefix length in bytes: each item is a 4-byte tag, a 4-byte
        // length and its value. The negative values are markers handled in truncatedBlobs.
        QTest::addColumn<int>("cut");
        QTest::newRow("empty") << 0;
        QTest::newRow("inside the first tag") << 3;
        QTest::newRow("inside the first length") << 6;
        QTest::newRow("after the first header") << 8;
        QTest::newRow("inside the first value") << 10;
        QTest::newRow("after the first item") << 12;
        QTest::newRow("half") << -2;
        QTest::newRow("last byte missing") << -1;
        QTest::newRow("generator's copy") << -3;
    }

    void truncatedBlobs()
    {
        QFETCH(int, cut);
        // For the negative markers this prefix is replaced by one of the branches below.
        QByteArray blob = m_blob.left(cut);
        if (cut == -1)
            blob = m_blob.left(m_blob.size() - 1);
        else if (cut == -2)
            blob = m_blob.left(m_blob.size() / 2);
        else if (cut == -3)
            blob = readFile(m_expected.value(QStringLiteral("truncatedKeybag")).toString());
        // A detached copy, so a read past the end is caught by the address sanitizer.
        blob = QByteArray(blob.constData(), blob.size());
        BackupKeyBag bag = BackupKeyBag::parse(blob);
        const BackupKeyBag whole = BackupKeyBag::parse(m_blob);
        // A cut blob may only lose items. Every attribute it still yields must equal the whole
        // blob's value for that tag.
        QVERIFY(bag.classKeys.size() <= whole.classKeys.size());
        for (auto it = bag.attributes.cbegin(); it != bag.attributes.cend(); ++it)
            QCOMPARE(it.value(), whole.attributes.value(it.key()));
        // A 12-byte prefix ends exactly after the first item (8-byte header plus 4-byte value), so
        // VERS is the only attribute read.
        if (cut == 12)
            QCOMPARE(bag.attributes.keys(), QStringList{QStringLiteral("VERS")});
        // The result is not checked; the call must only run safely on partial data. The password
        // is also wrong, so no class gets a KEY and the unwrap below stays empty.
        bag.unlock("s3cret");
        QVERIFY(bag.unwrapFileKey(4, QByteArray(40, 'x')).isEmpty());
    }

    void shortValuesReadAsZero()
    {
        QMap<QString, QByteArray> map{{QStringLiteral("ITER"), QByteArray("\x00\x01", 2)},
                                      {QStringLiteral("CLAS"), QByteArray("\x00\x00\x00\x05\xff", 5)}};
        // keyBagUInt32 reads the first four bytes big-endian only when at least four are present.
        // ITER has 2 bytes and reads as 0, CLAS reads 00 00 00 05 as 5 and ignores the fifth byte,
        // and a missing tag reads as 0.
        QCOMPARE(keyBagUInt32(map, QStringLiteral("ITER")), 0u);
        QCOMPARE(keyBagUInt32(map, QStringLiteral("CLAS")), 5u);
        QCOMPARE(keyBagUInt32(map, QStringLiteral("NONE")), 0u);
    }
};

QTEST_GUILESS_MAIN(TestBackupKeyBag)
#include "test_backup_keybag.moc"
