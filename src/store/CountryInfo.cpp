#include "CountryInfo.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Every reader builds its own country library, so the patterns are compiled once per process
// and shared. The cache is bounded only against a foreign file with endless distinct patterns.
QRegularExpression compiledPattern(const QString& pattern)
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
    static const QRegularExpression named(QStringLiteral("[a-zA-Z@]"));
    static const QRegularExpression notDialable(QStringLiteral("[^0-9+]"));
    if (address.contains(named))
        return address.toLower();
    QString digits = address;
    digits.remove(notDialable);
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
