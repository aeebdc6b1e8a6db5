#include "CountryInfo.h"

#include "E164Key.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Every reader builds its own country library, so the patterns are compiled once per process
// and shared. The cache is bounded only against a foreign file with endless distinct patterns.
QRegularExpression sharedPattern(const QString& pattern)
{
    static QMutex mutex;
    static QHash<QString, QRegularExpression> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(pattern);
    if (it != cache.constEnd())
        return *it;
    if (cache.size() >= 4096)
        cache.clear();
    QRegularExpression expression(pattern);
    expression.optimize();
    cache.insert(pattern, expression);
    return expression;
}

// A reader canonicalises many numbers for one country in a row: the thread's last pattern is
// found without hashing a long pattern text or taking the lock.
QRegularExpression compiledPattern(const QString& pattern)
{
    thread_local QString lastText;
    thread_local QRegularExpression lastExpression;
    const bool same = pattern.constData() == lastText.constData() && pattern.size() == lastText.size();
    if (!same || lastText.isNull()) {
        if (pattern != lastText || lastText.isNull())
            lastExpression = sharedPattern(pattern);
        lastText = pattern;
    }
    return lastExpression;
}

bool isNamed(const QString& address)
{
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'@')
            return true;
    }
    return false;
}

QString dialable(const QString& address)
{
    QString digits;
    digits.reserve(address.size());
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || u == u'+')
            digits.append(c);
    }
    return digits;
}

} // namespace

bool _CountryInfo::isMobileNumber(const QString& number) const
{
    if (mobilePattern.isEmpty())
        return false;
    const QRegularExpression expression = compiledPattern(mobilePattern);
    return expression.isValid() && expression.match(number).hasMatch();
}

bool _CountryInfo::isValidLength(int length) const
{
    const QStringList parts = numberLengths.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        if (part.toInt() == length)
            return true;
    }
    return false;
}

QString _CountryInfo::normalizeAddress(const QString& address) const
{
    const QString key = e164Key(address, sn);
    if (!key.isNull())
        return key;
    return digitsAddress(address);
}

QString _CountryInfo::digitsAddress(const QString& address) const
{
    // "[a-zA-Z@]" and "[^0-9+]", without a regular expression per call.
    if (isNamed(address))
        return address.toLower();
    const QString digits = dialable(address);
    // Without this an empty address read in a country without lengths or calling code would
    // pass the international test below and come back as a lone "+".
    if (digits.isEmpty() || digits.contains(QLatin1Char('+')))
        return digits;
    const int n = int(digits.size());
    if (isValidLength(n) && isMobileNumber(digits))
        return QLatin1Char('+') + phonePrefix + digits;
    if (digits.startsWith(QLatin1Char('0'))) {
        const QString national = digits.mid(1);
        if (isValidLength(n - 1) && isMobileNumber(national))
            return QLatin1Char('+') + phonePrefix + national;
    }
    if (!phonePrefix.isEmpty() && digits.startsWith(phonePrefix) && isValidLength(n - int(phonePrefix.size())))
        return QLatin1Char('+') + digits;
    return digits;
}
