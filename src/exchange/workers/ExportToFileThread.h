#pragma once

#include <Contact.h>

#include <QList>
#include <QThread>

#include <functional>

class ProgressForm;

// Writes contacts to one export file under the progress dialog: format 1 vCard, 2 CSV, 3 text,
// 4 HTML (the page D/N/N inside a folder D/N made for it, photos in D/N/photos), 5 PDF; any other
// code posts an empty error and touches nothing. Progress "Contacts:n/total" is posted before
// each contact, only when its percent changes. Only a run that ends cleanly commits its file: a
// failure or a cancel leaves no new file and an older one unchanged (the HTML folder and its
// photos stay). Exactly one final report, none after a cancel. Owns its copy of the contacts;
// the dialog belongs to the caller, who waits for the thread.
class ExportToFileThread : public QThread
{
    Q_OBJECT
public:
    ExportToFileThread(const QList<pim::_Contact>& contacts, int format, const QString& path, ProgressForm* dialog,
                       QObject* parent = nullptr);

    // Tests only: called on the worker thread before contact N (1-based) is looked at; a throw
    // fails the run there.
    static std::function<void(int n)> itemHookForTest;

protected:
    void run() override;

private:
    const QList<pim::_Contact> m_contacts;
    const int m_format;
    QString m_path;
    ProgressForm* m_dialog;
};
