/*
 * Writes messages as CSV through ExportFile: begin() opens the file and writes the header, each
 * exportItem() appends one CR LF row, and end() commits. Nothing reaches the path before end().
 */
#include "ExportMessagesCsv.h"

#include <CSVExport.h>
#include <MsgChat.h>
#include <MsgHandle.h>
#include <MsgHelpers.h>

ExportMessagesCsv::ExportMessagesCsv(const QString& path) : m_file(path) {}

ExportMessagesCsv::~ExportMessagesCsv() = default;

void ExportMessagesCsv::begin()
{
    m_file.open();
    m_file.write(QByteArrayLiteral("date,send,person,number,content\r\n"));
}

void ExportMessagesCsv::exportItem(const _MsgMessage& message)
{
    m_file.write(row(message).toUtf8() + "\r\n");
}

void ExportMessagesCsv::end()
{
    m_file.commit();
}

QString ExportMessagesCsv::row(const _MsgMessage& message)
{
    QString person;
    QString number;
    // A group chat puts its identifier in both columns. Without a chat, or in a one-to-one chat
    // without a handle, person and number stay empty.
    if (const _MsgChat* chat = message.msgChat) {
        if (chat->isGroup()) {
            person = number = chat->chat_identifier;
        } else if (message.msgHandle) {
            person = message.msgHandle->_ct_name;
            number = message.msgHandle->id;
        }
    }
    const QString date = macTimeToDateTime(message.date).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The date format and the 0/1 send flag never hold a comma or quote; only the three free texts
    // go through csvField.
    return date + QLatin1Char(',') + (message.is_from_me != 0 ? QLatin1Char('1') : QLatin1Char('0')) +
           QLatin1Char(',') + csvField(person) + QLatin1Char(',') + csvField(number) + QLatin1Char(',') +
           csvField(msgDisplayText(&message));
}
