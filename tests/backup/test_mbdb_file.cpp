/*
 * Tests the Manifest.mbdb reader and writer, record ids, the backup's cache key and _MbdbRecord,
 * checking them against sources independent of the code under test. These sources are records
 * built byte by byte, the generator's own files and its JSON report, the generator reading written
 * files back as JSON, and the system's sha1sum and md5sum. initTestCase runs once, before any
 * test: it builds a sample source and a backup from it into m_tmp, and stores the generator's
 * report in m_expected. Most tests then read that backup's Manifest.mbdb. The others write scratch
 * files beside it.
 */
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "MbdbFile.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace backupfixture;

namespace {

// Two bytes, most significant first; for example, 0x81A4 becomes 0x81 then 0xA4.
QByteArray u16(quint16 v)
{
    QByteArray b(2, 0);
    qToBigEndian(v, b.data());
    return b;
}

// Four bytes, most significant first, as every 32-bit field below is written.
QByteArray u32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

// A string as the format stores it: a two-byte length, then the bytes. For example, "a" becomes 00
// 01 61.
QByteArray str(const QByteArray &s)
{
    return u16(quint16(s.size())) + s;
}

// A length of 0xFFFF with no bytes after it marks a string as absent, unlike a length of 0, which
// marks it present and empty; stringsAndPropertiesSurvive checks both.
const QByteArray kAbsent("\xff\xff", 2);
// A four-byte magic and two more bytes; the "wrong header accepted" row shows the reader does not
// check these six bytes.
const QByteArray kHeader("mbdb\x05\x00", 6);

// One record written by hand, independent of the writer under test.
QByteArray handRecord(const QByteArray &domain, const QByteArray &path, quint32 size, int properties = 0)
{
    // Strings in order: domain, path, an absent one, a 20-byte one and a present-but-empty one.
    QByteArray r = str(domain) + str(path) + kAbsent + str(QByteArray(20, 'h')) + QByteArray("\x00\x00", 2);
    // Mode, a 64-bit inode split into high 0 and low 9, uid and gid 501, then three times;
    // handMadeFiles expects inodeLow 9 and ctime 300.
    r += u16(0x81A4) + u32(0) + u32(9) + u32(501) + u32(501) + u32(100) + u32(200) + u32(300);
    // The 64-bit size as high and low halves, so only sizes below 2^32 can be written here.
    r += u32(0) + u32(size);
    r += char(3);
    // The property count takes one byte, so 200 pairs fit, while the 256 in
    // failedWriteKeepsOldFile cannot be written.
    r += char(properties);
    for (int i = 0; i < properties; ++i)
        r += str("n" + QByteArray::number(i)) + str("v");
    return r;
}

// Returns an empty path when the file cannot be written in full.
QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return path;
}

// Returns an empty array when the generator reports an error, so a failure there shows up as a
// count mismatch in the caller.
QJsonArray readWithGenerator(const QString &path)
{
    QByteArray out;
    if (!runGenerator({QStringLiteral("read-mbdb"), path}, &out).isEmpty())
        return QJsonArray();
    return QJsonDocument::fromJson(out).array();
}

// Linear search that returns the first record matching both domain and path, or an empty object,
// whose values then fail every comparison.
QJsonObject byPath(const QJsonArray &records, const QString &domain, const QString &path)
{
    for (const QJsonValue &v : records) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("domain")).toString() == domain && o.value(QStringLiteral("path")).toString() == path)
            return o;
    }
    return QJsonObject();
}

// Opens for append so that the content is kept; the file has to be open for setFileTime to work.
bool setModified(const QString &path, qint64 secs)
{
    QFile file(path);
    return file.open(QIODevice::Append)
           && file.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime);
}

// A directory record (mode 0x41ED) with the given inode; the remaining fields keep their defaults.
_MbdbRecord folderRecord(const QByteArray &domain, const QByteArray &path, quint32 inode)
{
    _MbdbRecord r;
    r.domain.setBytes(domain);
    r.path.setBytes(path);
    r.mode = 0x41ED;
    r.inodeLow = inode;
    return r;
}

} // namespace

class TestMbdbFile : public QObject
{
    Q_OBJECT

private:
    // Holds every file these tests write, and is removed with the test object.
    QTemporaryDir m_tmp;
    QString m_backup;
    // The generator's JSON report: its record count and the path of its truncated copy are used
    // below.
    QJsonObject m_expected;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString source = m_tmp.filePath(QStringLiteral("source"));
        const QString error = makeSampleSource(source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_backup = m_tmp.filePath(QStringLiteral("plain"));
        QString failure;
        // Any failure text makes the whole test case stop here, before the other tests use
        // m_expected.
        m_expected = generate(source, m_backup, {QStringLiteral("--cases")}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A record id must equal the SHA-1 of "domain-path", and the cache key the MD5 of the backup's
    // absolute path; left() drops the rest of each tool's output line after the hex digest.
    void fileIdsMatchIndependentDigests()
    {
        QCOMPARE(mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db")),
                 QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
        const QByteArray sha1 = runTool(QStringLiteral("sha1sum"), {}, "HomeDomain-Library/SMS/sms.db");
        QCOMPARE(mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db")).toLatin1(),
                 sha1.left(40));

        BackupManifest backup(m_backup);
        const QByteArray md5 = runTool(QStringLiteral("md5sum"), {}, QDir(m_backup).absolutePath().toUtf8());
        QCOMPARE(backup.cacheKey().toLatin1(), md5.left(32));
    }

    // Reading then writing must reproduce the generator's file byte for byte, so the writer
    // changes no field and no order.
    void generatedFileRoundTrips()
    {
        const QString path = m_backup + QStringLiteral("/Manifest.mbdb");
        const MbdbFile::Records records = MbdbFile::read(path);
        QCOMPARE(records.size(), m_expected.value(QStringLiteral("records")).toArray().size());

        QList<_MbdbRecord> list = records.values();
        const QString copy = m_tmp.filePath(QStringLiteral("copy.mbdb"));
        MbdbFile::write(list, copy);
        QCOMPARE(readFile(copy), readFile(path));
    }

    void stringsAndPropertiesSurvive()
    {
        const MbdbFile::Records records = MbdbFile::read(m_backup + QStringLiteral("/Manifest.mbdb"));
        const _MbdbRecord attributes =
            records.value(mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/Cases/attributes.txt")));
        QCOMPARE(attributes.properties.size(), 200);
        QCOMPARE(attributes.properties.at(199).first.toString(), QStringLiteral("name-199"));
        QCOMPARE(attributes.properties.at(199).second.bytes, QByteArray("value-199"));

        const _MbdbRecord emptyLink =
            records.value(mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/Cases/empty-link")));
        // The link target is present and empty (length 0, no bytes), while the data hash is absent
        // (0xFFFF).
        QCOMPARE(emptyLink.linkTarget.length, quint16(0));
        QVERIFY(!emptyLink.linkTarget.hasBytes());
        QCOMPARE(emptyLink.dataHash.length, quint16(0xFFFF));

        // Written back: still present-and-empty and absent, with no bytes after either length.
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        MbdbFile::writeRecord(&buffer, emptyLink);
        buffer.seek(0);
        const _MbdbRecord again = MbdbFile::readRecord(&buffer);
        QCOMPARE(again.linkTarget.length, quint16(0));
        QCOMPARE(again.dataHash.length, quint16(0xFFFF));
        // Being at the end shows that readRecord consumed exactly what writeRecord produced, with
        // no stray bytes after either length.
        QVERIFY(buffer.atEnd());
    }

    void recordsKeepTheirTextAlone()
    {
        MbdbFile::Records records = MbdbFile::read(m_backup + QStringLiteral("/Manifest.mbdb"));
        const QString smsId = mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
        const auto it = records.constFind(smsId);
        QVERIFY(it != records.cend());
        QString id = it.key();
        _MbdbRecord kept = it.value();
        const _MbdbRecord copy = kept;
        // Clearing the map drops its references, so kept and copy must now hold their data
        // themselves.
        records.clear();
        // Built from the raw pointer and size, so hash has bytes of its own rather than sharing
        // them with copy.
        const QByteArray hash(copy.dataHash.bytes.constData(), copy.dataHash.bytes.size());

        // Each text ends in a zero, as a string of its own would, and changing one leaves the
        // texts read with it unchanged.
        QCOMPARE(kept.path.bytes.constData()[kept.path.bytes.size()], '\0');
        // Qt keeps a terminating zero after the data of arrays and strings it allocates; arrays
        // made with fromRawData carry no such guarantee.
        QCOMPARE(id.constData()[id.size()], QChar(0));
        // Each change must detach kept from copy; the checks that follow show copy and hash
        // unchanged.
        kept.path.bytes.append(QByteArray(64, 'x'));
        kept.dataHash.bytes[0] = '!';
        id.append(QStringLiteral("-x"));
        QCOMPARE(copy.path.toString(), QStringLiteral("Library/SMS/sms.db"));
        QCOMPARE(kept.path.bytes, QByteArray("Library/SMS/sms.db") + QByteArray(64, 'x'));
        QCOMPARE(kept.dataHash.bytes.at(0), '!');
        QCOMPARE(copy.dataHash.bytes, hash);
        QCOMPARE(hash.size(), 20);
        QCOMPARE(id, smsId + QStringLiteral("-x"));
    }

    void handMadeFiles_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("count");
        QTest::addColumn<quint64>("size");

        QTest::newRow("header only") << kHeader << 0 << quint64(0);
        QTest::newRow("wrong header accepted") << QByteArray("xxxx\x01\x02", 6) + handRecord("HomeDomain", "a", 5) << 1
                                               << quint64(5);
        // Both records have the same id, so the later one replaces the earlier one in the map: one
        // record, with size 7.
        QTest::newRow("last duplicate wins")
            << kHeader + handRecord("HomeDomain", "a", 5) + handRecord("HomeDomain", "a", 7) << 1 << quint64(7);
        QTest::newRow("200 property pairs") << kHeader + handRecord("HomeDomain", "a", 9, 200) << 1 << quint64(9);
    }

    void handMadeFiles()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, count);
        QFETCH(quint64, size);
        const QString path = writeTemp(m_tmp, QStringLiteral("hand.mbdb"), data);
        const MbdbFile::Records records = MbdbFile::read(path);
        QCOMPARE(records.size(), count);
        // These values come from handRecord's fixed fields, which confirms that every offset after
        // the strings was read correctly.
        if (count) {
            const _MbdbRecord r = records.value(mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("a")));
            QCOMPARE(r.size, size);
            QCOMPARE(r.inodeLow, quint32(9));
            QCOMPARE(r.ctime, quint32(300));
            QCOMPARE(r.protectionClass, quint8(3));
        }
    }

    void truncatedFileIsReported()
    {
        // Every cut inside the header or a record, and the generator's own truncated copy.
        const QByteArray whole = kHeader + handRecord("HomeDomain", "Library/x", 5, 2);
        QStringList paths;
        for (int cut = 0; cut < whole.size(); ++cut) {
            // A cut exactly at the header length is a valid empty file, as the "header only" row
            // shows, so it is skipped. Cut 0, an empty file, must still throw.
            if (cut != kHeader.size())
                paths << writeTemp(m_tmp, QStringLiteral("cut-%1.mbdb").arg(cut), whole.left(cut));
        }
        paths << m_expected.value(QStringLiteral("truncatedMbdb")).toString();
        for (const QString &path : qAsConst(paths)) {
            try {
                MbdbFile::read(path);
                // QFAIL returns from the test, so it is reached only when read did not throw.
                QFAIL(qPrintable(path + QStringLiteral(" read without error")));
            } catch (const std::runtime_error &e) {
                const QString text = QString::fromUtf8(e.what());
                QVERIFY2(text.contains(path) && text.contains(QStringLiteral("truncated")), e.what());
            }
        }
    }

    void missingFileThrows()
    {
        const QString path = m_tmp.filePath(QStringLiteral("none.mbdb"));
        try {
            MbdbFile::read(path);
            QFAIL("a missing file read without error");
        } catch (const std::runtime_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        }
    }

    // Mode 0 counts as a directory only with size 0 and no link target; a mode with the directory
    // bits set counts as a directory whatever the size.
    void isDirectory_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<bool>("directory");

        QTest::newRow("folder") << 0x41ED << quint64(0) << QByteArray() << true;
        QTest::newRow("folder with a size") << 0x41C0 << quint64(4096) << QByteArray() << true;
        QTest::newRow("empty file") << 0x81A4 << quint64(0) << QByteArray() << false;
        QTest::newRow("file") << 0x81A4 << quint64(12) << QByteArray() << false;
        QTest::newRow("link") << 0xA1ED << quint64(0) << QByteArray("target") << false;
        QTest::newRow("mode 0, size 0, no link") << 0 << quint64(0) << QByteArray() << true;
        QTest::newRow("mode 0 with a link") << 0 << quint64(0) << QByteArray("target") << false;
        QTest::newRow("mode 0 with a size") << 0 << quint64(3) << QByteArray() << false;
    }

    void isDirectory()
    {
        QFETCH(int, mode);
        QFETCH(quint64, size);
        QFETCH(QByteArray, link);
        QFETCH(bool, directory);
        _MbdbRecord r;
        r.mode = quint16(mode);
        r.size = size;
        // A null array stands for no link, which leaves linkTarget at its default.
        if (!link.isNull())
            r.linkTarget.setBytes(link);
        QCOMPARE(r.isDirectory(), directory);
    }

    // Library and Library/SMS exist, so adding the file makes Attachments, ab and 01, giving 3
    // plus 3 plus the file, 7 records. New inodes start after 40: the HomeDomain record's
    // 0xFFFFFFF0 is not taken as highest, which matches highestInode returning 40 in the next
    // test. The deepest folder is numbered first: 01 gets 41, ab 42, Attachments 43 and the file
    // 44.
    void addLocalFileMakesFolderChain()
    {
        const QString local = writeTemp(m_tmp, QStringLiteral("x.jpg"), QByteArray("first content"));
        const qint64 stamp = 1400000000;
        QVERIFY(setModified(local, stamp));

        MbdbFile::Records records;
        const quint32 m = 40;
        for (const _MbdbRecord &r : {folderRecord("MediaDomain", "Library", 7), folderRecord("MediaDomain", "Library/SMS", m),
                                     folderRecord("HomeDomain", "Library", 0xFFFFFFF0u)})
            records.insert(r.fileId(), r);
        MbdbFile::addLocalFile(records, local, QStringLiteral("MediaDomain"),
                               QStringLiteral("Library/SMS/Attachments/ab/01/x.jpg"));
        QList<_MbdbRecord> list = records.values();
        const QString path = m_tmp.filePath(QStringLiteral("added.mbdb"));
        MbdbFile::write(list, path);

        const QJsonArray seen = readWithGenerator(path);
        QCOMPARE(seen.size(), 7);
        const QStringList folders = {QStringLiteral("Library/SMS/Attachments/ab/01"),
                                     QStringLiteral("Library/SMS/Attachments/ab"), QStringLiteral("Library/SMS/Attachments")};
        for (int i = 0; i < folders.size(); ++i) {
            const QJsonObject folder = byPath(seen, QStringLiteral("MediaDomain"), folders.at(i));
            QCOMPARE(folder.value(QStringLiteral("inode")).toInteger(), qint64(m + 1 + i));
            QCOMPARE(folder.value(QStringLiteral("mode")).toInt(), 0x41C0);
            QCOMPARE(folder.value(QStringLiteral("uid")).toInt(), 501);
            QCOMPARE(folder.value(QStringLiteral("mtime")).toInteger(), stamp);
            QCOMPARE(folder.value(QStringLiteral("protectionClass")).toInt(), 4);
        }
        QJsonObject file = byPath(seen, QStringLiteral("MediaDomain"), QStringLiteral("Library/SMS/Attachments/ab/01/x.jpg"));
        QCOMPARE(file.value(QStringLiteral("inode")).toInteger(), qint64(m + 4));
        QCOMPARE(file.value(QStringLiteral("mode")).toInt(), 0x81A4);
        // 13 is the length of "first content".
        QCOMPARE(file.value(QStringLiteral("size")).toInteger(), qint64(13));
        QCOMPARE(file.value(QStringLiteral("dataHash")).toString().toLatin1(),
                 runTool(QStringLiteral("sha1sum"), {local}).left(40));
        QCOMPARE(file.value(QStringLiteral("atime")).toInteger(), stamp);

        // The record exists now: only its hash, size and times change.
        QFile rewrite(local);
        QVERIFY(rewrite.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(rewrite.write("second, longer content"), qint64(22));
        rewrite.close();
        QVERIFY(setModified(local, stamp + 60));
        MbdbFile::addLocalFile(records, local, QStringLiteral("MediaDomain"),
                               QStringLiteral("Library/SMS/Attachments/ab/01/x.jpg"));
        list = records.values();
        MbdbFile::write(list, path);
        const QJsonArray again = readWithGenerator(path);
        QCOMPARE(again.size(), 7);
        file = byPath(again, QStringLiteral("MediaDomain"), QStringLiteral("Library/SMS/Attachments/ab/01/x.jpg"));
        QCOMPARE(file.value(QStringLiteral("inode")).toInteger(), qint64(m + 4));
        QCOMPARE(file.value(QStringLiteral("size")).toInteger(), qint64(22));
        QCOMPARE(file.value(QStringLiteral("mtime")).toInteger(), stamp + 60);
        QCOMPARE(file.value(QStringLiteral("dataHash")).toString().toLatin1(),
                 runTool(QStringLiteral("sha1sum"), {local}).left(40));
    }

    // The paths are distinct, since the lcm of 4 and 30 is 60, which is greater than 40. So each
    // of the 40 adds makes one file, and the first adds also make Attachments and its four
    // subfolders.
    void addLocalFilesWithKeptInode()
    {
        // A run that adds many files keeps the highest inode number itself: its records get the
        // numbers a read through all records for each file gives, existing ones included.
        const QString local = writeTemp(m_tmp, QStringLiteral("y.jpg"), QByteArray("content"));
        MbdbFile::Records scanned;
        for (const _MbdbRecord &r : {folderRecord("MediaDomain", "Library", 7), folderRecord("MediaDomain", "Library/SMS", 40),
                                     folderRecord("HomeDomain", "Library", 0xFFFFFFF0u)})
            scanned.insert(r.fileId(), r);
        MbdbFile::Records kept = scanned;
        // last starts at 40 and is passed by pointer, so each add can take its numbers from last
        // instead of scanning every record.
        qint32 last = MbdbFile::highestInode(kept);
        QCOMPARE(last, 40);
        for (int i = 0; i < 40; ++i) {
            const QString path = QStringLiteral("Library/SMS/Attachments/%1/%2/y.jpg").arg(i % 4).arg(i % 30);
            MbdbFile::addLocalFile(scanned, local, QStringLiteral("MediaDomain"), path);
            MbdbFile::addLocalFile(kept, local, QStringLiteral("MediaDomain"), path, &last);
        }
        QCOMPARE(kept.size(), scanned.size());
        for (auto it = scanned.cbegin(); it != scanned.cend(); ++it)
            QCOMPARE(kept.value(it.key()).inodeLow, it->inodeLow);
        // After all 40 adds, last must still agree with a full scan of the records.
        QCOMPARE(last, MbdbFile::highestInode(scanned));
    }

    void failedWriteKeepsOldFile()
    {
        const QString path = m_tmp.filePath(QStringLiteral("keep/Manifest.mbdb"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QList<_MbdbRecord> good = {folderRecord("HomeDomain", "Library", 1)};
        MbdbFile::write(good, path);
        const QByteArray before = readFile(path);

        _MbdbRecord broken = folderRecord("HomeDomain", "Library/Z", 2);
        // The string claims 200 bytes but holds only 9, so the writer must throw.
        broken.path.length = 200; // promises more bytes than it holds
        QList<_MbdbRecord> bad = {folderRecord("HomeDomain", "Library", 1), broken};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, MbdbFile::write(bad, path));
        QCOMPARE(readFile(path), before);

        _MbdbRecord crowded = folderRecord("HomeDomain", "Library/Y", 3);
        // 256 pairs overflow the one-byte property count.
        for (int i = 0; i < 256; ++i) {
            _MbdbString name;
            name.setBytes(QByteArray::number(i));
            crowded.properties.append(qMakePair(name, _MbdbString()));
        }
        QList<_MbdbRecord> tooMany = {crowded};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, MbdbFile::write(tooMany, path));
        QCOMPARE(readFile(path), before);
        // Only Manifest.mbdb is left in the folder after the failed writes: the old content is
        // kept and no other file remains.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{QStringLiteral("Manifest.mbdb")});
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestMbdbFile)
#include "test_mbdb_file.moc"
