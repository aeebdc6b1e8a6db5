/*
 * Normalises note text the way a plain-text document would, and picks a list summary after running
 * both summary and content through that step.
 */
#include "NoteText.h"

QString notePlainText(const QString& text)
{
    QString plain = text;
    // Pairs go first, so the loop turns only lone CRs into a line feed instead of giving two.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : plain) {
        switch (c.unicode()) {
        case u'\r':
        case 0x2028:
        case 0x2029:
        case 0xFDD0:
        case 0xFDD1:
            c = QLatin1Char('\n');
            break;
        case 0x00A0:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return plain;
}

QString noteSummary(const QString& summary, const QString& content)
{
    const QString plain = notePlainText(summary);
    if (!plain.isEmpty())
        return plain;
    const QString body = notePlainText(content);
    const int limit = 100;
    if (body.size() <= limit)
        return body;
    // A high surrogate at index 99 would lose its partner, so only 99 units are kept.
    const int cut = body.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    return body.left(cut) + QStringLiteral("...");
}
