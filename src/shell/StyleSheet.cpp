/*
 * Caches the application style sheet read from a resource, keeping the text once a read yields
 * some and retrying otherwise.
 */
#include "StyleSheet.h"

#include <QFile>

StyleSheetCache::StyleSheetCache(QString path)
    : m_path(std::move(path))
{
}

QString StyleSheetCache::load()
{
    // Emptiness marks 'not loaded', so a file that opens but is empty is read again on every call.
    if (!m_text.isEmpty())
        return m_text;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return m_text;
    QByteArray bytes = file.readAll();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    m_text = QString::fromLatin1(bytes);
    return m_text;
}

QString loadStyleSheet()
{
    static StyleSheetCache cache(QStringLiteral(":style.css"));
    return cache.load();
}
