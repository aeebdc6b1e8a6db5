#include "BackupFixture.h"

#include "ManifestNode.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace backupfixture {

QByteArray runTool(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(30000))
        return QByteArray();
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QByteArray();
    }
    QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

QString runGenerator(const QStringList &args, QByteArray *output)
{
    const QString script = testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py");
    const QByteArray out = runTool(testenv::python(), QStringList{script} + args);
    if (out.isNull())
        return QStringLiteral("backupgen.py %1 failed").arg(args.join(QLatin1Char(' ')));
    if (output)
        *output = out;
    return QString();
}

QStringList staleRecordSizes()
{
    return {QStringLiteral("--recorded-size"), QStringLiteral("HomeDomain/Library/SMS/sms.db=-16384"),
            QStringLiteral("--recorded-size"),
            QStringLiteral("HomeDomain/Library/AddressBook/AddressBook.sqlitedb=+4096")};
}

QString integrityCheck(const QString& path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sqlite3"),
                  {QStringLiteral("-readonly"), path, QStringLiteral("pragma integrity_check")});
    if (!process.waitForFinished(600000))
        return QStringLiteral("sqlite3 did not finish");
    return QString::fromUtf8(process.readAll()).trimmed();
}

QString makeSampleSource(const QString &dir)
{
    if (QFileInfo::exists(dir))
        return QString();
    return runGenerator({QStringLiteral("sample-source"), dir});
}

QJsonObject generate(const QString &source, const QString &out, const QStringList &options, QString *error)
{
    const QString expected = out + QStringLiteral(".json");
    *error = runGenerator(QStringList{QStringLiteral("backup"), source, out, QStringLiteral("--expected"), expected}
                          + options);
    if (!error->isEmpty())
        return QJsonObject();
    return QJsonDocument::fromJson(readFile(expected)).object();
}

QJsonObject expectedRecord(const QJsonObject &expected, const QString &domain, const QString &path)
{
    const QJsonArray records = expected.value(QStringLiteral("records")).toArray();
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        if (record.value(QStringLiteral("domain")).toString() == domain
            && record.value(QStringLiteral("path")).toString() == path)
            return record;
    }
    return QJsonObject();
}

const _ManifestNode *findNode(const _ManifestNode *root, const QString &treePath)
{
    const _ManifestNode *node = root;
    for (const QString &name : treePath.split(QLatin1Char('/'))) {
        const _ManifestNode *next = nullptr;
        for (const _ManifestNode *child : node->children) {
            if (child->name == name) {
                next = child;
                break;
            }
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace backupfixture
