#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

struct _ManifestNode;

// Runs the independent backup generator (tools/backupgen) and reads what it expects.
namespace backupfixture {

// Runs the generator with ARGS; fails the calling test through the returned message.
QString runGenerator(const QStringList &args, QByteArray *output = nullptr);

// Writes the sample source tree into DIR (once per DIR).
QString makeSampleSource(const QString &dir);

// Writes a backup of SOURCE into OUT with the expected records in OUT + ".json"; returns that
// JSON, or an empty object after a failure (reported through ERROR).
QJsonObject generate(const QString &source, const QString &out, const QStringList &options, QString *error);

// The expected record of DOMAIN and PATH.
QJsonObject expectedRecord(const QJsonObject &expected, const QString &domain, const QString &path);

// The node at TREEPATH ("/" separated names from the root), or null.
const _ManifestNode *findNode(const _ManifestNode *root, const QString &treePath);

// Runs a program; returns its standard output, or a null array when it fails.
QByteArray runTool(const QString &program, const QStringList &args, const QByteArray &input = QByteArray());

// Generator options under which the records of the message database and of the address book
// state the sizes those files had at another moment, as a device's records can: sms.db four
// pages smaller, AddressBook.sqlitedb one page larger than the file that is stored.
QStringList staleRecordSizes();

// The sqlite3 CLI's answer to "pragma integrity_check" on the database at PATH ("ok" when whole).
QString integrityCheck(const QString& path);

// Notes of a write into a backup as a crafted backup may bring them (a lock, a list of renames),
// planted in BACKUP as the named case says; OUTSIDE is a file of the user outside the backup that
// a case may link to. The names of what was planted, or empty (with *ERROR) when that failed.
QStringList plantedNoteCases();
QStringList plantNotes(const QString &plantCase, const QString &backup, const QString &outside, QString *error);

// Every file below ROOT (hidden ones included, links not followed) with its bytes, by its path
// relative to ROOT; a link reads as "-> <target>".
QMap<QString, QByteArray> filesBelow(const QString &root);

// Every file record of the index of BACKUP, read by the generator's own reader, against its stored
// file's size and SHA-1: a failure of the calling test where one differs. *FILES gets their number.
void verifyStoredFiles(const QString &backup, int *files = nullptr);

QByteArray sha1Hex(const QByteArray &data);
QByteArray readFile(const QString &path);

} // namespace backupfixture
