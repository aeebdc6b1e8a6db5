#pragma once

#include <MsgHelpers.h>

#include <QSharedPointer>
#include <QThread>

#include <functional>

class AbsIOSMessageDb;
class ProgressForm;

// Reads every message of a message database into a store, groups its chats into conversations
// and sorts all messages, so that the GUI thread only fills the page. Reports to the dialog only
// (the bar follows the rows read; no text on success); an error leaves the results empty, and
// Cancel stops the read within a row or, inside a long statement, within a few thousand SQLite
// steps. What was read before stays in the store, for the caller to drop. The database, the store
// and the dialog are the caller's, who waits for the run and reads the results afterwards.
class LoadMessagesThread : public QThread
{
    Q_OBJECT
public:
    LoadMessagesThread(QSharedPointer<AbsIOSMessageDb> db, MsgStorePtr store, bool descending, ProgressForm* dialog,
                       QObject* parent = nullptr);
    ~LoadMessagesThread() override;

    const QList<_MsgChatGroup>& groups() const { return m_groups; }
    const MsgMessageList& sortedMessages() const { return m_messages; }

    // Called on the worker thread with the number of each row read, before Cancel is looked at.
    static std::function<void(qint64 row)> rowHookForTest;

protected:
    void run() override;

private:
    QSharedPointer<AbsIOSMessageDb> m_db;
    MsgStorePtr m_store;
    const bool m_descending;
    ProgressForm* m_dialog;
    QList<_MsgChatGroup> m_groups;
    MsgMessageList m_messages;
};
