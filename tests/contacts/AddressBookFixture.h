#pragma once

// The backup address book written by tools/sampledata/addressbook.py, and contacts rendered as text
// lines for comparison.

#include "Contact.h"
#include "TestEnvironment.h"

#include <QByteArray>
#include <QDebug>
#include <QProcess>
#include <QStringList>

#include <algorithm>

namespace abtest {

// Runs the generator on folder; false (with its output logged) when it fails.
inline bool writeAddressBook(const QString& folder, const QStringList& args = {})
{
    QProcess process;
    process.start(testenv::python(),
                  QStringList{testenv::sourceDir() + QStringLiteral("/tools/sampledata/addressbook.py"), folder} +
                      args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << process.readAllStandardError();
        return false;
    }
    return true;
}

// The tool's output for one query, trimmed; a failure comes back as text no expected value holds.
inline QString sqliteCli(const QString& file, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A value as the expected lines write it: texts quoted (line breaks as \n), integers bare, bytes
// as x'hex'; any other type is marked, so it never matches.
inline QString valueText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return QLatin1Char('\'') + value.toString().replace(QLatin1Char('\n'), QLatin1String("\\n")) +
               QLatin1Char('\'');
    case QMetaType::Int:
        return value.toString();
    case QMetaType::QByteArray:
        return QStringLiteral("x'%1'").arg(QString::fromLatin1(value.toByteArray().toHex()));
    default:
        return QStringLiteral("?%1:%2").arg(QString::fromLatin1(value.metaType().name()), value.toString());
    }
}

// One line per data row, by type and then in row order: "type column=value ...", columns by
// number. A row with an id or source id gets a marker.
inline QStringList rowLines(const pim::_Contact& contact)
{
    QStringList lines;
    for (auto it = contact.entities.cbegin(); it != contact.entities.cend(); ++it) {
        for (const pim::_Entity& row : it.value()) {
            QStringList columns = row.values.keys();
            std::sort(columns.begin(), columns.end(),
                      [](const QString& a, const QString& b) { return a.mid(4).toInt() < b.mid(4).toInt(); });
            QString line = QString::number(it.key());
            for (const QString& column : std::as_const(columns))
                line += QStringLiteral(" %1=%2").arg(column, valueText(row.values.value(column)));
            if (row.id != 0 || !row.srcId.isEmpty())
                line += QStringLiteral(" ?id=%1/%2").arg(row.id).arg(row.srcId);
            lines.append(line);
        }
    }
    return lines;
}

} // namespace abtest
