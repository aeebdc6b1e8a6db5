#include "MbdbRecord.h"

#include <QCryptographicHash>

#include <algorithm>

void _MbdbString::setBytes(const QByteArray &value)
{
    bytes = value;
    length = static_cast<quint16>(value.size());
}

QString _MbdbString::toString() const
{
    if (!hasBytes())
        return QString();
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

QString _MbdbRecord::fileId() const
{
    return mbdbFileId(domain.toString(), path.toString());
}

bool _MbdbRecord::isDirectory() const
{
    const int type = mode & 0xF000;
    if (type != 0)
        return type == 0x4000;
    return size == 0 && linkTarget.toString().isEmpty();
}

QString mbdbFileId(const QString &domain, const QString &path)
{
    const QByteArray text = (domain + QLatin1Char('-') + path).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex());
}

bool mbdbRecordLessThan(const _MbdbRecord &a, const _MbdbRecord &b)
{
    const int byDomain = QString::compare(a.domain.toString(), b.domain.toString(), Qt::CaseSensitive);
    if (byDomain != 0)
        return byDomain < 0;
    return QString::compare(a.path.toString(), b.path.toString(), Qt::CaseSensitive) < 0;
}

QList<MbdbSortKey> mbdbSortedKeys(const QList<_MbdbRecord> &records)
{
    QList<MbdbSortKey> keys;
    keys.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        keys.append(MbdbSortKey{records.at(i).domain.toString(), records.at(i).path.toString(), i});
    std::stable_sort(keys.begin(), keys.end(), [](const MbdbSortKey &a, const MbdbSortKey &b) {
        const int byDomain = QString::compare(a.domain, b.domain, Qt::CaseSensitive);
        if (byDomain != 0)
            return byDomain < 0;
        return QString::compare(a.path, b.path, Qt::CaseSensitive) < 0;
    });
    return keys;
}
