#pragma once

#include <Contact.h>

#include <QList>
#include <QString>
#include <QThread>

#include <functional>

class ProgressForm;

// Reads the contacts of one file under the progress dialog: format 1 vCard, 2 CSV; any other code
// posts an empty error. Progress "Contacts:n/total" is posted before each record, only when its
// percent changes; records whose contact has no full name are counted and dropped, and the success
// report then says how many (no text when none was). A file that cannot be read or is damaged
// posts the reader's error and leaves the list empty; a cancel posts nothing. Exactly one final
// report, none after a cancel. The caller keeps the dialog, waits for the thread and uses
// contacts() only when the run succeeded (runWorker true).
class ImportContactsToLocalThread : public QThread
{
    Q_OBJECT
public:
    ImportContactsToLocalThread(const QString& path, int format, ProgressForm* dialog, QObject* parent = nullptr);

    // The contacts read; read it after the thread has finished.
    QList<pim::_Contact>& contacts() { return m_contacts; }

    // Tests only: called on the worker thread before record N (1-based) is looked at.
    static std::function<void(int n)> itemHookForTest;

protected:
    void run() override;

private:
    const QString m_path;
    const int m_format;
    ProgressForm* m_dialog;
    QList<pim::_Contact> m_contacts;
};
