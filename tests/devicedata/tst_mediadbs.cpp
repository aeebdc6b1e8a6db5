// The voicemail, playlist and voice memo readers over files the generators in tools/ write
// (Python's own sqlite3), compared with the sqlite3 CLI's answers to the same queries; the edge
// cases as small databases built by the CLI; and the run command's sample device read whole.

#include "BackupManifest.h"
#include "IOSPlaylistDb.h"
#include "IOSRecordingDb.h"
#include "IOSVoicemailDb.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// Stdout and stderr are joined into one string, so a tool's error text becomes part of the result
// and fails a comparison. A command that succeeds silently gives an empty string. After the 120
// second timeout the exit code is left as the caller set it. Callers start it at -1, so a timeout
// counts as a failure.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("%1 timed out").arg(program);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// The whole SQL script goes in as one argument. Rows come back one per line, and the last line has
// no trailing newline because run() trims the output.
QString sqlite(const QString& file, const QString& sql)
{
    return run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
}

// The script path is taken relative to the source tree. Its output is printed only when it fails.
// The result is true only for exit code 0, so a timeout (code left at -1) is false.
bool python(const QString& tool, const QStringList& args)
{
    int code = -1;
    const QString out =
        run(testenv::python(), QStringList{testenv::sourceDir() + QLatin1Char('/') + tool} + args, &code);
    if (code != 0)
        qWarning("%s: %s", qPrintable(tool), qPrintable(out));
    return code == 0;
}

// Gives one line per record, with the fields in the same order and the same '|' separator as the
// SQL the tests compare against. The date is in Unix seconds, matching the stored date column.
QString voicemailLines(const QList<_VoicemailRecord>& records)
{
    QStringList lines;
    for (const _VoicemailRecord& r : records)
        lines << QStringLiteral("%1|%2|%3|%4")
                     .arg(r.date.toSecsSinceEpoch())
                     .arg(r.sender)
                     .arg(r.duration)
                     .arg(r.audioName);
    return lines.join(QLatin1Char('\n'));
}

// The two-string arg() fills the name and the members in a single pass, so a '%' inside a playlist
// name is not replaced again.
QString playlistLines(const QList<_PlaylistRecord>& playlists)
{
    QStringList lines;
    for (const _PlaylistRecord& p : playlists)
        lines << QStringLiteral("%1|%2|%3").arg(p.id).arg(p.name, p.members.join(QLatin1Char('/')));
    return lines.join(QLatin1Char('\n'));
}

// Uses the same layout as cliRecordings: date in Unix seconds, duration as an integer, then the
// path.
QString recordingLines(const QList<_RecordingRecord>& records)
{
    QStringList lines;
    for (const _RecordingRecord& r : records)
        lines << QStringLiteral("%1|%2|%3").arg(r.date.toSecsSinceEpoch()).arg(r.duration).arg(r.path);
    return lines.join(QLatin1Char('\n'));
}

// The sqlite3 CLI's own reading of the playlists: titles by id (later rows win), members decoded
// from the blob's hex, 8 bytes little-endian at a time.
QString cliPlaylists(const QString& file)
{
    // Reading titles into a QMap keeps the last row for each id. A non-numeric item_pid such as
    // 'x' gives toLongLong() == 0, so it becomes id 0. section(…, 1) takes everything after the
    // first '|', so a title that contains '|' stays whole.
    const QString titles = sqlite(file, QStringLiteral("select item_pid || '|' || title from item_extra;"));
    QMap<qint64, QString> byId;
    for (const QString& line : titles.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        byId.insert(line.section(QLatin1Char('|'), 0, 0).toLongLong(), line.section(QLatin1Char('|'), 1));
    // The inner join drops any playlist that has no container_items row, and the is_hidden=0
    // condition drops hidden playlists. hex() passes the blob through the text output unchanged.
    const QString rows = sqlite(file, QStringLiteral("select a.container_pid || '|' || a.name || '|' || "
                                                     "hex(b.item_pid_data) from container as a inner join "
                                                     "container_items as b on a.container_pid=b.container_pid and "
                                                     "a.is_hidden=0;"));
    QStringList lines;
    for (const QString& line : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QByteArray blob = QByteArray::fromHex(line.section(QLatin1Char('|'), 2).toLatin1());
        QStringList members;
        // A blob whose size is not a multiple of 8 gives no members, but its playlist line is
        // still written. For example, 12 bytes gives "1|P|". An empty blob passes the check and
        // the loop does nothing.
        if (blob.size() % 8 == 0) {
            for (int at = 0; at < blob.size(); at += 8) {
                quint64 id = 0;
                // Builds each id with its last byte highest. For example, 07 00 00 00 00 00 00 00
                // gives 7, and FE FF FF FF FF FF FF FF gives 0xFFFFFFFFFFFFFFFE, which is -2 as a
                // qint64.
                for (int b = 7; b >= 0; --b)
                    id = (id << 8) | quint8(blob.at(at + b));
                // Ids that have no title row are left out, but the titles of the other members are
                // kept in order.
                if (byId.contains(qint64(id)))
                    members << byId.value(qint64(id));
            }
        }
        lines << line.section(QLatin1Char('|'), 0, 1) + QLatin1Char('|') + members.join(QLatin1Char('/'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Adding 978307200 turns ZDATE, counted from 2001-01-01, into Unix seconds. The integer cast
// truncates, so 100.75 becomes 978307300. This oracle is compared only against the generated
// sample device. The edge cases check the reader's own path rule directly.
QString cliRecordings(const QString& file)
{
    return sqlite(file,
                  QStringLiteral("select (cast(ZDATE as integer) + 978307200) || '|' || cast(ZDURATION as integer) "
                                 "|| '|' || replace(ZPATH, '/var/mobile/Media/', '/') from ZRECORDING order by "
                                 "ZDATE desc;"));
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows for the slot of the same
// name without the suffix.
class TestMediaDbs : public QObject
{
    Q_OBJECT

private slots:
    // One body over the backup folder and a cache copy of its voicemail files.
    void voicemailOfABackup_data()
    {
        QTest::addColumn<bool>("cacheCopy");
        QTest::newRow("backup folder") << false;
        QTest::newRow("cache copy") << true;
    }
    void voicemailOfABackup()
    {
        QFETCH(bool, cacheCopy);
        // The generator writes the voicemail database and audio files into a source tree.
        // backupgen then turns that tree into a backup folder with a manifest, which the reader
        // needs for finding files.
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        const QString folder = source + QStringLiteral("/HomeDomain/Library/Voicemail");
        const QString backup = dir.filePath(QStringLiteral("backup"));
        QVERIFY(python(QStringLiteral("tools/sampledata/voicemaildb.py"), {folder}));
        QVERIFY(python(QStringLiteral("tools/backupgen/backupgen.py"), {QStringLiteral("backup"), source, backup}));
        BackupManifest manifest(backup);
        // The plist is loaded before the mbdb index. voicemailDb is the manifest node that the
        // index gives for voicemail.db.
        manifest.loadManifestPlist();
        manifest.loadMbdb();
        QVERIFY(manifest.voicemailDb);
        QDir files(backup);
        // The cache folder holds only the database, stored under its file id. The audio lookups
        // still go through the manifest nodes.
        if (cacheCopy) {
            const QString cache = dir.filePath(QStringLiteral("cache"));
            QVERIFY(QDir().mkpath(cache));
            const QString id = manifest.voicemailDb->record.fileId();
            QVERIFY(QFile::copy(files.absoluteFilePath(id), cache + QLatin1Char('/') + id));
            files = QDir(cache);
        }

        // The reader gets the manifest and the folder where the stored files are kept under their
        // file ids.
        IOSVoicemailDb reader(&manifest, files);
        const QList<_VoicemailRecord> records = reader.getVoicemails();
        // Unix seconds as stored; row 13 has no audio; the backup index takes "14.AMR" as well.
        const QString expected =
            sqlite(folder + QStringLiteral("/voicemail.db"),
                   QStringLiteral("select date || '|' || sender || '|' || duration || '|' || "
                                  "case ROWID when 13 then '' when 14 then '14.AMR' else ROWID || '.amr' end "
                                  "from voicemail;"));
        QCOMPARE(voicemailLines(records), expected);
        // Requiring at least five rows keeps the equality check above from passing on an empty
        // table.
        QVERIFY(records.size() >= 5);
        QCOMPARE(reader.count(), qint64(records.size()));
        // Calling again on the same reader gives the same number of rows, so an already open
        // connection can be reused.
        QCOMPARE(reader.getVoicemails().size(), records.size()); // the open connection again

        for (const _VoicemailRecord& r : records) {
            // audioNode carries the address of the manifest node as an integer. A record without
            // audio carries 0.
            const auto* node = reinterpret_cast<const _ManifestNode*>(quintptr(r.audioNode.toLongLong()));
            if (r.audioName.isEmpty()) {
                QCOMPARE(r.audioNode.toLongLong(), qint64(0));
                continue;
            }
            QVERIFY(node);
            QCOMPARE(node->name, r.audioName);
            // cmp exits with 0 only when the stored backup file matches the generated 12.amr byte
            // for byte.
            if (r.audioName == QLatin1String("12.amr")) {
                int code = -1;
                run(QStringLiteral("cmp"), {backup + QLatin1Char('/') + node->record.fileId(), folder + "/12.amr"},
                    &code);
                QCOMPARE(code, 0);
            }
        }
        QVERIFY(voicemailLines(records).contains(QStringLiteral("|12.amr")));
    }

    void voicemailEdges()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        const QString folder = source + QStringLiteral("/HomeDomain/Library/Voicemail");
        // --empty gives a voicemail table with no rows. The extra file under Library/Other makes
        // sure the backup holds something besides voicemail.
        QVERIFY(python(QStringLiteral("tools/sampledata/voicemaildb.py"), {folder, QStringLiteral("--empty")}));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/HomeDomain/Library/Other")));
        QFile other(source + QStringLiteral("/HomeDomain/Library/Other/x.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("x") == 1);
        other.close();
        const QString backup = dir.filePath(QStringLiteral("backup"));
        QVERIFY(python(QStringLiteral("tools/backupgen/backupgen.py"), {QStringLiteral("backup"), source, backup}));
        BackupManifest manifest(backup);
        manifest.loadManifestPlist();
        manifest.loadMbdb();

        // An empty table: an empty list, no error.
        IOSVoicemailDb empty(&manifest, QDir(backup));
        QCOMPARE(empty.getVoicemails().size(), 0);
        QCOMPARE(empty.count(), qint64(0));

        // A stored file that is no database (as an encrypted backup's file read undecrypted).
        const QString stored = backup + QLatin1Char('/') + manifest.voicemailDb->record.fileId();
        QTemporaryDir scrambled;
        // Writes 4096 bytes of 0x5a under the same file id in a separate folder. The reader opens
        // that file, fails to read it as a database, and throws.
        QFile junk(scrambled.filePath(manifest.voicemailDb->record.fileId()));
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write(QByteArray(4096, '\x5a')) == 4096);
        junk.close();
        IOSVoicemailDb notADatabase(&manifest, QDir(scrambled.path()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, notADatabase.getVoicemails());
        QVERIFY(QFile::exists(stored));

        // No voicemail.db in the backup: the clear error, and again on a later call.
        _ManifestNode* node = manifest.voicemailDb;
        manifest.voicemailDb = nullptr;
        IOSVoicemailDb missing(&manifest, QDir(backup));
        // Both calls give the same message, so the first failure is not turned into a different
        // error on the next call.
        for (int call = 0; call < 2; ++call) {
            try {
                missing.getVoicemails();
                QFAIL("no exception");
            } catch (const std::runtime_error& e) {
                QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Cannot find voicemail.db."));
            }
        }
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, missing.count());
        // Restoring the node lets the same reader object succeed. The empty table then gives 0
        // rows.
        manifest.voicemailDb = node; // a later call finds it
        QCOMPARE(missing.getVoicemails().size(), 0);
    }

    void playlistEdges_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // item_extra has untyped columns, so 'x' stays text and -2 stays an integer. Each row
        // below adds its own rows after this shared schema.
        const QString schema = QStringLiteral(
            "create table item_extra (item_pid, title); create table container (container_pid integer, name, "
            "is_hidden); create table container_items (container_pid integer, item_pid_data blob);"
            "insert into item_extra values (7, 'Seven'), (9, 'Nine'), (-2, 'Minus two'), ('x', 'Not a number');");
        // The blob holds the ids 7, 9 and 7, each as 8 bytes with the low byte first, so a
        // repeated member appears twice.
        QTest::newRow("repeats kept")
            << schema + "insert into container values (1, 'P', 0); insert into "
                        "container_items values (1, x'070000000000000009000000000000000700000000000000');"
            << "1|P|Seven/Nine/Seven";
        QTest::newRow("12 bytes: no members, still listed")
            << schema + "insert into container values (1, 'P', 0); insert into container_items values (1, "
                        "x'070000000000000009000000');"
            << "1|P|";
        QTest::newRow("empty blob") << schema + "insert into container values (1, 'P', 0); insert into "
                                                "container_items values (1, x'');"
                                    << "1|P|";
        // Playlist 1 is hidden. Playlist 2 has no container_items row, so the join drops it. Only
        // playlist 3 remains, and its only member is id 9.
        QTest::newRow("hidden and listless playlists left out")
            << schema + "insert into container values (1, 'Hidden', 1), (2, 'No list', 0), (3, 'Shown', 0); "
                        "insert into container_items values (1, x'0700000000000000'), (3, x'0900000000000000');"
            << "3|Shown|Nine";
        // FE followed by seven FF bytes is -2. The title is found through its numeric key, and so
        // is the negative container id.
        QTest::newRow("negative id by its text")
            << schema + "insert into container values (-5, 'Neg', 0); insert into container_items values (-5, "
                        "x'FEFFFFFFFFFFFFFF');"
            << "-5|Neg|Minus two";
        // Id 8 has no title and is skipped. The eight zero bytes give id 0, which matches the
        // item_pid 'x' read as 0.
        QTest::newRow("no title: left out; a non-numeric item_pid is id 0")
            << schema + "insert into container values (1, 'P', 0); insert into container_items values (1, "
                        "x'080000000000000000000000000000000700000000000000');"
            << "1|P|Not a number/Seven";
        // A second row for id 7 is inserted after the schema's row, and the title from that later
        // row is used.
        QTest::newRow("a later row of the same id wins")
            << schema + "insert into item_extra values (7, 'Seven again'); insert into container values (1, 'P', 0); "
                        "insert into container_items values (1, x'0700000000000000');"
            << "1|P|Seven again";
    }
    void playlistEdges()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("MediaLibrary.sqlitedb"));
        // Creating the database prints nothing, so any sqlite3 error message would make this
        // comparison fail.
        QCOMPARE(sqlite(file, sql), QString());
        IOSPlaylistDb reader(file);
        QCOMPARE(playlistLines(reader.getPlaylists()), expected);
    }

    void recordingEdges_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("expected");
        // ZDATE 100.75 truncates to 100, and 978307200 + 100 = 978307300. ZDURATION 12.9 truncates
        // to 12. The leading "/var/mobile/Media" is removed and its final '/' kept.
        QTest::newRow("prefix removed") << "(100.75, 12.9, '/var/mobile/Media/Recordings/a.m4a')"
                                        << "978307300|12|/Recordings/a.m4a";
        QTest::newRow("other path unchanged") << "(5, 1, '/private/x.m4a')"
                                              << "978307205|1|/private/x.m4a";
        QTest::newRow("capitals removed too") << "(5, 1, '/VAR/MOBILE/MEDIA/Recordings/b.m4a')"
                                              << "978307205|1|/Recordings/b.m4a";
        QTest::newRow("only a leading prefix") << "(5, 1, 'x/var/mobile/Media/c.m4a')"
                                               << "978307205|1|x/var/mobile/Media/c.m4a";
        // The two rows are inserted oldest first, and the reader must return them in reverse
        // order.
        QTest::newRow("newest first") << "(10, 1, 'old'), (20, 2, 'new')"
                                      << "978307220|2|new\n978307210|1|old";
        // ZDATE 0 gives exactly the 2001 offset. A NULL path becomes an empty field.
        QTest::newRow("empty path") << "(0, 0, NULL)"
                                    << "978307200|0|";
    }
    void recordingEdges()
    {
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Recordings.db"));
        QCOMPARE(sqlite(file, QStringLiteral("create table ZRECORDING (Z_PK integer primary key, ZDATE timestamp, "
                                             "ZDURATION float, ZPATH varchar); insert into ZRECORDING (ZDATE, "
                                             "ZDURATION, ZPATH) values %1;")
                                  .arg(rows)),
                 QString());
        IOSRecordingDb reader(file);
        QCOMPARE(recordingLines(reader.getRecordings()), expected);
        // The expected row count is the number of newlines plus one. For example, "newest first"
        // gives 2.
        QCOMPARE(reader.count(), qint64(expected.count(QLatin1Char('\n')) + 1));
    }

    // Missing, not a database, or lacking its table: the wrapper's error, and a later call tries
    // again.
    void badDatabases_data()
    {
        QTest::addColumn<QString>("content"); // "" none, "junk", or SQL
        QTest::newRow("missing") << "";
        QTest::newRow("not a database") << "junk";
        QTest::newRow("no tables") << "create table other (x);";
    }
    void badDatabases()
    {
        QFETCH(QString, content);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("db"));
        // Writes 2048 bytes of 'j', which sqlite cannot read as a database.
        if (content == QLatin1String("junk")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(2048, 'j')) == 2048);
        } else if (!content.isEmpty()) {
            QCOMPARE(sqlite(file, content), QString());
        }
        // Both readers throw in all three cases: the file is missing, the file is not a database,
        // or the table is missing.
        IOSPlaylistDb playlists(file);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, playlists.getPlaylists());
        IOSRecordingDb memos(file);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, memos.getRecordings());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, memos.count());
        // After the failed calls the missing file must still not exist, so the reader does not
        // create it. Once the CLI creates the table, the same memos object reads 0 rows.
        if (content.isEmpty()) {
            QVERIFY(!QFile::exists(file));
            QCOMPARE(sqlite(file, QStringLiteral("create table ZRECORDING (ZDATE, ZDURATION, ZPATH);")), QString());
            QCOMPARE(memos.getRecordings().size(), 0);
        }
    }

    // The run command's sample device, made with the options scripts/run.sh passes: contacts in
    // its sync store, voicemail in its backup tree, playlists with members and voice memos in its
    // media area, all as generated.
    void runCommandSampleDevice()
    {
        QFile script(testenv::sourceDir() + QStringLiteral("/scripts/run.sh"));
        QVERIFY(script.open(QIODevice::ReadOnly));
        // Removing backslash-newline pairs puts a command that spans several lines onto one line
        // before matching.
        const QString text = QString::fromUtf8(script.readAll()).replace(QStringLiteral("\\\n"), QString());
        // Captures the arguments that follow the generator and the devices variable, up to a
        // redirection '>' or the end of the line.
        const QRegularExpressionMatch call =
            QRegularExpression(QStringLiteral("sampledevice\\.py\" \"\\$HC_SIMULATED_DEVICES\" ([^>\\n]*)"))
                .match(text);
        QVERIFY(call.hasMatch());
        // simplified() squeezes runs of blanks, so splitting on a single space gives one token per
        // word. Quotes are stripped from each token afterwards.
        QStringList options = call.captured(1).simplified().split(QLatin1Char(' '));
        for (QString& option : options)
            option.remove(QLatin1Char('"'));
        // The quoted device name holds a blank.
        const int name = int(options.indexOf(QStringLiteral("--name")));
        // When the word after the --name value is not an option, the two words are rejoined. For
        // example, --name "My Phone" splits into My and Phone, and these become "My Phone" again.
        // Only a two-word name is handled.
        if (name >= 0 && name + 2 < options.size() && !options.at(name + 2).startsWith(QLatin1String("--")))
            options.replace(name + 1, options.at(name + 1) + QLatin1Char(' ') + options.takeAt(name + 2));
        // A preset stands for its options; the generator spells them out.
        if (options.contains(QStringLiteral("--preset"))) {
            // Runs the generator's expand_presets in a one-line Python program. It prints the
            // options as a JSON array, which replaces the parsed list.
            const QString expanded =
                run(testenv::python(),
                    QStringList{QStringLiteral("-c"),
                                QStringLiteral("import json,sys\nsys.path.insert(0, sys.argv[1])\nimport sampledevice\n"
                                               "print(json.dumps(sampledevice.expand_presets(sys.argv[2:])))"),
                                testenv::sourceDir() + QStringLiteral("/tools/sampledevice")} +
                        options);
            options.clear();
            for (const QJsonValue& v : QJsonDocument::fromJson(expanded.toUtf8()).array())
                options << v.toString();
        }
        QVERIFY2(options.contains(QStringLiteral("--contacts-media")), qPrintable(options.join(' ')));

        QTemporaryDir dir;
        // The generator writes the device into a folder named "sample" inside the temporary
        // folder.
        QVERIFY(python(QStringLiteral("tools/sampledevice/sampledevice.py"), QStringList{dir.path()} + options));
        const QString device = dir.filePath(QStringLiteral("sample"));

        // Counts the entries in the sync store's records plist whose entity name is the contact
        // entity.
        const QString contacts =
            run(testenv::python(), {QStringLiteral("-c"),
                                    QStringLiteral("import plistlib,sys\nr=plistlib.load(open(sys.argv[1],'rb'))\n"
                                                   "print(sum(1 for v in r.values() if v['com.apple.syncservices."
                                                   "RecordEntityName']=='com.apple.contacts.Contact'))"),
                                    device + QStringLiteral("/sync/com.apple.Contacts/records.plist")});
        QVERIFY2(contacts.toInt() >= 20, qPrintable(contacts));

        // The backup comes from the device's own backup tree, so the voicemail read below is the
        // generated one.
        const QString backup = dir.filePath(QStringLiteral("backup"));
        QVERIFY(python(QStringLiteral("tools/backupgen/backupgen.py"),
                       {QStringLiteral("backup"), device + QStringLiteral("/backup"), backup}));
        BackupManifest manifest(backup);
        manifest.loadManifestPlist();
        manifest.loadMbdb();
        IOSVoicemailDb voicemail(&manifest, QDir(backup));
        const QList<_VoicemailRecord> messages = voicemail.getVoicemails();
        QVERIFY(messages.size() >= 3);
        QCOMPARE(
            voicemailLines(messages),
            sqlite(device + QStringLiteral("/backup/HomeDomain/Library/Voicemail/voicemail.db"),
                   QStringLiteral("select date || '|' || sender || '|' || duration || '|' || case ROWID when 13 then "
                                  "'' when 14 then '14.AMR' else ROWID || '.amr' end from voicemail;")));

        const QString library = device + QStringLiteral("/media/iTunes_Control/iTunes/MediaLibrary.sqlitedb");
        IOSPlaylistDb playlists(library);
        const QList<_PlaylistRecord> lists = playlists.getPlaylists();
        // The library has a hidden playlist, and the expected count of 3 relies on it being left
        // out.
        QCOMPARE(lists.size(), 3); // the hidden one left out
        QCOMPARE(playlistLines(lists), cliPlaylists(library));
        QVERIFY(playlistLines(lists).contains(QStringLiteral("|Road Trip|")));
        int withMembers = 0;
        for (const _PlaylistRecord& p : lists)
            withMembers += p.members.isEmpty() ? 0 : 1;
        QCOMPARE(withMembers, 2);
        // There must be negative item ids, so the little-endian decoding of negative members is
        // exercised on the real sample as well.
        QVERIFY(sqlite(library, QStringLiteral("select count(*) from item_extra where item_pid < 0;")).toInt() > 0);
        // The song files are where the library says.
        const QString songs = sqlite(library, QStringLiteral("select b.path || '/' || e.location from item i join "
                                                             "item_extra e using (item_pid) join base_location b using "
                                                             "(base_location_id);"));
        for (const QString& song : songs.split(QLatin1Char('\n')))
            QVERIFY2(QFile::exists(device + QStringLiteral("/media/") + song), qPrintable(song));

        const QString memosDb = device + QStringLiteral("/media/Recordings/Recordings.db");
        IOSRecordingDb memos(memosDb);
        const QList<_RecordingRecord> recorded = memos.getRecordings();
        QVERIFY(recorded.size() >= 4);
        QCOMPARE(recordingLines(recorded), cliRecordings(memosDb));
        for (const _RecordingRecord& r : recorded) {
            QFile file(device + QStringLiteral("/media") + r.path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(r.path));
            // Skips the first 4 bytes of the file and compares the next 8 with "ftypM4A ".
            QCOMPARE(file.read(12).mid(4), QByteArray("ftypM4A "));
        }
    }
};

QTEST_GUILESS_MAIN(TestMediaDbs)
#include "tst_mediadbs.moc"
