/*
 * Converts old local "mms.db" databases. run walks each whole local database folder, converts any
 * folder holding an "mms.db" with convertDatabase, then renames the old file to a free backup
 * name. convertDatabase reads every message joined with its handle and builds a one-member SMS
 * chat and handle for it on the stack. It then writes one exported message for the text and one
 * for each usable attachment, all between the exporter's begin and end. Each exported message's
 * guid comes from msgLogicHash of the message as it stands just before that export.
 */
#include "UpdateLocalDbThread.h"

#include <CountryLibDb.h>
#include <DataFolders.h>
#include <ExportMessagesDb.h>
#include <LocalDbFolders.h>
#include <MsgHelpers.h>
#include <ProgressForm.h>
#include <RegularFile.h>
#include <WorkerRun.h>

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

// Subtracted from the old table's date value; e.g. a stored 978307260 becomes 60.
constexpr int kUnixToApple = 978307200;
// U+FFFC, the object replacement character. It is stripped from the old body and used alone as the
// text of each attachment message.
const QChar kObjectReplacement(0xFFFC);

// A separate type for the old database; it adds nothing to Sqlite3DB.
class OldDb : public Sqlite3DB
{
};

// The guid is recomputed before every export, because one _MsgMessage is exported several times
// with different text and attachments.
void writeMessage(ExportMessagesDb& exporter, _MsgMessage& m)
{
    m.guid = md5Guid(msgLogicHash(&m).toUtf8());
    exporter.exportItem(m);
}

} // namespace

UpdateLocalDbThread::UpdateLocalDbThread(ProgressForm* dialog, QObject* parent) : QThread(parent), m_dialog(dialog) {}

void UpdateLocalDbThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        const QDir root = localDatabasesDir();
        for (const QString& name : localdbfolders::wholeNames()) {
            const QDir folder(root.absoluteFilePath(name));
            const QString old = folder.absoluteFilePath(QStringLiteral("mms.db"));
            // Folders without a regular-file "mms.db" are skipped, so after a successful rename a
            // rerun leaves that folder alone.
            if (!QFileInfo(old).isFile())
                continue;
            ProgressForm::postProgress(m_dialog, QStringLiteral("Updating local database %1...").arg(name), 0,
                                       QString());
            // Source and target are the same folder: the new database is written beside the old
            // file.
            convertDatabase(folder, QDir(root.absoluteFilePath(name)));
            // Start-up relies on no "mms.db" being left: an older backup name is kept.
            QString backup = old + QStringLiteral("-bak");
            // Tries "mms.db-bak", then "-bak-1", "-bak-2" and so on, until a name is neither an
            // existing file nor a link. E.g. with "-bak" and "-bak-1" present it picks "-bak-2".
            // The isSymLink test catches dangling links that exists() misses.
            for (int n = 1; QFileInfo::exists(backup) || QFileInfo(backup).isSymLink(); ++n)
                backup = old + QStringLiteral("-bak-") + QString::number(n);
            // A failed rename throws and ends the whole run; later folders are not converted.
            if (!QFile::rename(old, backup))
                throw std::runtime_error(QStringLiteral("can not rename %1.").arg(old).toStdString());
        }
        ProgressForm::postSucceed(m_dialog, QStringLiteral("Successfully updated local database."));
    });
}

void UpdateLocalDbThread::convertDatabase(const QDir& oldFolder, const QDir& targetFolder)
{
    const QString oldPath = oldFolder.absoluteFilePath(QStringLiteral("mms.db"));
    // A missing file is not an error: nothing is written.
    if (!QFileInfo::exists(oldPath))
        return;
    OldDb old;
    openDatabaseFile(old, oldPath, 2);
    Sqlite3Cursor rows = old.queryThrow(
        Sqlite3Sql("select m.*, h.address,h.person from message as m inner join handle as h on m.handle_id=h.rowid"));
    // Counted up front so progress can be shown as a percentage.
    const int total = rows.count();
    ExportMessagesDb exporter(targetFolder, QString());
    exporter.begin();
    // Each address is normalized through this before it becomes the handle id and the chat
    // identifier.
    CountryLibDb& country = exporter.database().countryLib;
    const QDir attachments(oldFolder.absoluteFilePath(QStringLiteral("attachments")));

    for (int n = 1; rows.moveNext(); ++n) {
        // Percentage of rows done, e.g. row 3 of 8 gives 37. The qint64 product keeps n*100 from
        // overflowing.
        ProgressForm::postProgress(m_dialog, QString(), total > 0 ? int(qint64(n) * 100 / total) : 0, QString());
        const QString address =
            CountryLibDb::normalizeAddress(country.database(), rows.getText(QStringLiteral("address")));
        // handle and chat live on the stack for one row only. m points to them and chatHandles
        // holds the handle's address, so they are valid only during this row's exports.
        _MsgHandle handle;
        handle.id = address;
        handle.service = QStringLiteral("SMS");
        handle._ct_name = rows.getText(QStringLiteral("person"));
        _MsgChat chat;
        chat.guid = QStringLiteral("SMS;-;") + address;
        chat.style = 45;
        chat.state = 3;
        chat.chat_identifier = address;
        chat.service_name = QStringLiteral("SMS");
        chat.account_login = QStringLiteral("E:");
        chat.chatHandles.insert(handle.id, &handle);

        _MsgMessage m;
        m.msgHandle = &handle;
        m.msgChat = &chat;
        m.subject = rows.getText(QStringLiteral("subject"));
        m.replace = 0;
        m.version = 10;
        m.type = 0;
        m.service = QStringLiteral("SMS");
        m.account = QStringLiteral("e:");
        m.error = 0;
        // All three dates get the same converted value.
        m.date = m.date_read = m.date_delivered = int(rows.getInt64(QStringLiteral("date")) - kUnixToApple);
        // Any nonzero is_send counts as sent by me.
        m.is_from_me = rows.getInt(QStringLiteral("is_send")) != 0 ? 1 : 0;
        m.is_finished = m.is_prepared = m.is_read = m.is_sent = m.was_data_detected = 1;
        m.text = rows.getText(QStringLiteral("body"));

        // The body without U+FFFC characters. An empty or placeholder-only body writes no text
        // message, but the row's attachments are still processed.
        const QString text = stripObjectReplacementChars(&m);
        if (!text.isEmpty()) {
            m.text = text;
            writeMessage(exporter, m);
        }

        // One query per message for its attachments, with the message rowid formatted into the SQL
        // as a number.
        Sqlite3Cursor parts = old.queryThrow(
            Sqlite3Sql(QStringLiteral("select a.* from attachment as a  inner join message_attachment as ma on "
                                      "ma.attachment_id=a.rowid and ma.message_id=%1")
                           .arg(rows.getInt64(QStringLiteral("rowid")))));
        while (parts.moveNext()) {
            const QString mime = parts.getText(QStringLiteral("mime_type"));
            const QString oldName = parts.getText(QStringLiteral("filename"));
            // Parts with no MIME type or an "application/" type are skipped.
            if (mime.isEmpty() || mime.startsWith(QLatin1String("application/"), Qt::CaseInsensitive))
                continue;
            // The stored name stays inside the old "attachments" folder, or it names no file.
            const QString local = attachmentLocalPath(attachments, oldName);
            // A text/plain part becomes its own text message, not an attachment. Its file is read
            // up to the first zero byte and decoded as UTF-8, e.g. bytes "hi\0junk" give "hi".
            // Missing or unreadable files and whitespace-only text are skipped.
            if (mime.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0) {
                RegularFile file;
                QByteArray bytes;
                if (local.isEmpty() || !file.open(local) || !file.readAll(&bytes))
                    continue;
                const int zero = bytes.indexOf('\0');
                if (zero >= 0)
                    bytes.truncate(zero);
                const QString decoded = QString::fromUtf8(bytes);
                if (decoded.trimmed().isEmpty())
                    continue;
                // Clears what an earlier attachment part of this row set, so the text message
                // carries neither.
                m.msgAttachments.clear();
                m.attributedBody.clear();
                m.text = decoded;
                writeMessage(exporter, m);
                continue;
            }
            // The guid is hashed from the path under the old folder. The new filename is the
            // guid's first two and next two characters in lowercase, then the guid, then the last
            // path part. E.g. a guid starting "ABCD" and "pic.jpg" give
            // "~/Library/SMS/Attachments/ab/cd/ABCD…/pic.jpg".
            const QString relative = QStringLiteral("attachments/") + oldName;
            _MsgAttachment a;
            a.guid = md5Guid(relative.toUtf8());
            a.created_date = m.date;
            const QString fileName = relative.section(QLatin1Char('/'), -1);
            a.filename = QStringLiteral("~/Library/SMS/Attachments/%1/%2/%3/%4")
                             .arg(a.guid.mid(0, 2).toLower(), a.guid.mid(2, 2).toLower(), a.guid, fileName);
            const int slash = mime.indexOf(QLatin1Char('/'));
            // UTI from the MIME subtype, e.g. "image/jpeg" gives "public.jpeg"; with no slash it
            // is just "public.".
            a.uti = QStringLiteral("public.") + (slash < 0 ? QString() : mime.mid(slash + 1));
            a.mime_type = mime;
            a.transfer_state = 5;
            a.is_outgoing = m.is_from_me;
            a.transfer_name = fileName;
            // local is empty when the stored name leads outside the attachments folder; the
            // attachment is still written.
            a.localPath = local;
            m.msgAttachments.clear();
            // a lives on the stack and is inserted by address. It is cleared right after export,
            // so m never keeps a pointer to an ended a.
            m.msgAttachments.insert(a.guid, &a);
            m.text = QString(kObjectReplacement);
            m.attributedBody = makeAttributedBody(a.guid);
            writeMessage(exporter, m);
            m.msgAttachments.clear();
        }
    }
    // Reached only when no row threw; an exception skips it.
    exporter.end();
}
