#include "ExportMessagesCsv.h"

#include "CsvField.h"
#include "ExportFileErrors.h"

#include <MsgChat.h>
#include <MsgHandle.h>
#include <MsgHelpers.h>

ExportMessagesCsv::ExportMessagesCsv(const QString& path) : m_file(path) {}

ExportMessagesCsv::~ExportMessagesCsv() = default;

void ExportMessagesCsv::begin()
{
    if (!m_file.open(QIODevice::WriteOnly))
        throwCreateFileError(m_file.errorString());
    writeOrThrow(m_file, QByteArrayLiteral("date,send,person,number,content\r\n"));
}

void ExportMessagesCsv::exportItem(const _MsgMessage& message)
{
    writeOrThrow(m_file, row(message).toUtf8() + "\r\n");
}

void ExportMessagesCsv::end()
{
    if (!m_file.commit())
        throwWriteFileError(m_file.errorString());
}

QString ExportMessagesCsv::row(const _MsgMessage& message)
{
    QString person;
    QString number;
    if (const _MsgChat* chat = message.msgChat) {
        if (chat->isGroup()) {
            person = number = chat->chat_identifier;
        } else if (message.msgHandle) {
            person = message.msgHandle->_ct_name;
            number = message.msgHandle->id;
        }
    }
    const QString date = macTimeToDateTime(message.date).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return date + QLatin1Char(',') + (message.is_from_me != 0 ? QLatin1Char('1') : QLatin1Char('0')) +
           QLatin1Char(',') + csvField(person) + QLatin1Char(',') + csvField(number) + QLatin1Char(',') +
           csvField(msgDisplayText(&message));
}
