/*
 * Writes messages as a fixed-width table through ExportFile: begin() opens the file and writes
 * header(), each exportItem() appends row() with CR LF, and end() commits. row() formats the date
 * in the system locale's short format. It flattens line breaks in both the text and the name, so
 * each message stays on one line.
 */
#include "ExportMessagesTxt.h"

#include <MsgChat.h>
#include <MsgHelpers.h>

#include <QLocale>

namespace {

QString columns(const QString& date, const QString& flag, const QString& name, const QString& message)
{
    // Padded, never cut: a long value pushes the columns after it.
    return date.leftJustified(30) + flag.leftJustified(6) + name.leftJustified(40) + message;
}

} // namespace

ExportMessagesTxt::ExportMessagesTxt(const QString& path) : m_file(path) {}

ExportMessagesTxt::~ExportMessagesTxt() = default;

void ExportMessagesTxt::begin()
{
    m_file.open();
    m_file.write(header().toUtf8() + "\r\n");
}

void ExportMessagesTxt::exportItem(const _MsgMessage& message)
{
    m_file.write(row(message).toUtf8() + "\r\n");
}

void ExportMessagesTxt::end()
{
    m_file.commit();
}

QString ExportMessagesTxt::header()
{
    return columns(QStringLiteral("Date"), QStringLiteral("Flag"), QStringLiteral("Name"), QStringLiteral("Message"));
}

QString ExportMessagesTxt::row(const _MsgMessage& message)
{
    const QString date = QLocale::system().toString(macTimeToDateTime(message.date), QLocale::ShortFormat);
    QString flag;
    // Only item_type 0 gets a direction; other items leave the flag column blank.
    if (message.item_type == 0)
        flag = message.is_from_me != 0 ? QStringLiteral("To") : QStringLiteral("From");
    const QString name = message.msgChat ? chatDisplayName(message.msgChat, false) : QStringLiteral("Unknown");
    QString text = msgDisplayText(&message);
    // CR is removed before LF becomes a space, so a CR LF pair turns into one space, not two.
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A name is one line too.
    QString oneLineName = name;
    oneLineName.remove(QLatin1Char('\r'));
    oneLineName.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return columns(date, flag, oneLineName, text);
}
