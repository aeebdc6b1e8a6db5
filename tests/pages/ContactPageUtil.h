#pragma once

#include "FileDialogs.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// Helpers of the contacts page tests: outside tools, the simulated device's faults, rows by name.
namespace contactpage {

// What the sqlite3 tool prints for SQL on FILE, trimmed.
inline QString sqlite(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What a program prints (standard output and error), trimmed.
inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAll()).trimmed();
}

// Answers the next file dialog with the path and filter.
inline void answerFileDialog(const QString& path, const QString& filter, filedialogs::Request* asked = nullptr)
{
    filedialogs::setChooser([=](filedialogs::Request& request) {
        if (asked)
            *asked = request;
        request.selectedFilter = filter;
        return path;
    });
}

// Writes the simulated device's faults.plist with these com.apple.mobilesync entries.
inline void writeFaults(const QString& folder, const QByteArray& mobilesync)
{
    QFile faults(folder + QStringLiteral("/faults.plist"));
    QVERIFY(faults.open(QIODevice::WriteOnly));
    faults.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Services</key><dict>"
                 "<key>com.apple.mobilesync</key><dict>" +
                 mobilesync + "</dict></dict></dict></plist>\n");
}

// The row of the list whose name column reads NAME; -1 when none does.
inline int rowNamed(QAbstractItemModel* model, const QString& name)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == name)
            return row;
    return -1;
}

} // namespace contactpage
