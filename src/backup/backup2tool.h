#pragma once

#include <QDir>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class CFType;

// The operation of a backup tool run.
enum backup2tool_op : qint32 { BACKUP2TOOL_BACKUP = 0, BACKUP2TOOL_RESTORE = 1 };

struct _Backup2ToolParams
{
    explicit _Backup2ToolParams(qint32 operation) : op(operation) {}
    qint32 op;
    // Kept for callers that fill them; the runner reads only op.
    bool option1 = true;
    bool option2 = true;
    bool option3 = true;
    bool option4 = true;
    bool option5 = true;
    QString text;
};

// Runs the backup tool as a child process to back a device up into <root>/<UDID> or to restore
// that folder to the device. run() blocks in a worker thread, reporting a progress estimate every
// 200 ms through update(); cancel() (GUI thread) makes it kill the tool and return normally. A
// cancel is never forgotten: one that comes before run() makes it return without starting the
// tool. Failures are std::runtime_error with UTF-8 text.
class backup2tool : public QObject
{
    Q_OBJECT
public:
    backup2tool(void* device, const QString& udid, const QDir& root, QObject* parent = nullptr);

    void run(const _Backup2ToolParams& params);

    double progress() const { return m_progress.load(); }
    // True once cancel() was called.
    bool stopRequested() const { return m_stop.load(); }
    QString text1() const { return m_text1; }
    QString text2() const { return m_text2; }

    // Free bytes for this user on the folder's volume; all bits set when unknown.
    static quint64 freeDiskSpace(const QDir& dir);
    // The tool: HC_BACKUP_TOOL when set, else the stand-in the build puts beside the program.
    static QString toolPath();
    // The tool's arguments; throws "unknown backup2tool_op." for another operation.
    static QStringList arguments(qint32 op, const QString& udid, const QDir& root);
    // Expected seconds from the disk-usage values: 60 without values or with nothing used.
    static int expectedSeconds(bool haveValues, qint64 totalCapacity, qint64 available);
    static int expectedSeconds(const QList<CFType>& diskUsage);
    // Progress after ELAPSED seconds of EXPECTED, capped at 99.
    static double progressAt(qint64 elapsed, int expected);

signals:
    void update(double pg, QString status1, QString status2);

public slots:
    void cancel();

private:
    void* m_device;
    QString m_udid;
    QDir m_root;
    QString m_text1;
    QString m_text2;
    std::atomic<double> m_progress{0};
    std::atomic<bool> m_stop{false};
};
