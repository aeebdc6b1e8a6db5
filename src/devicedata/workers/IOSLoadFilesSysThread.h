#pragma once

#include <QList>
#include <QString>
#include <QThread>

class AfcClient;
class ProgressForm;
struct _FileEntry;

// Completes the device folder tree below given entries over the page's open AFC connection,
// listing every folder that has no children yet; plus the static listing and removal of device
// paths that the file-system page calls itself. The client, entries and dialog belong to the
// caller, who waits; the worker only adds children. Device errors are not reported: a folder
// that cannot be listed gets no children.
class IOSLoadFilesSysThread : public QThread
{
    Q_OBJECT
public:
    IOSLoadFilesSysThread(AfcClient* client, const QList<_FileEntry*>& roots, ProgressForm* dialog,
                          QObject* parent = nullptr);
    ~IOSLoadFilesSysThread() override;

    // One entry per regular file and folder of PATH, in the device's order; appended to the
    // parent's children (which then owns them) when a parent is given. Never throws.
    static QList<_FileEntry*> listDirectory(AfcClient& client, const QString& path, _FileEntry* parent,
                                            const QString& appId);
    // Removes PATH with everything below it, depth first; false at the first item that could
    // not be removed (what was removed before stays removed, the rest is kept).
    [[nodiscard]] static bool removeTree(AfcClient& client, const QString& path);

protected:
    void run() override;

private:
    void loadTree(_FileEntry* entry);

    AfcClient* m_client;
    const QList<_FileEntry*> m_roots;
    ProgressForm* m_dialog;
};
