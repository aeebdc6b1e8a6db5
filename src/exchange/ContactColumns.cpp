/*
 * numberedColumn and unnumberedColumn both use addressPartAt to place the " N" suffix, so each one
 * reads back what the other writes.
 */
#include "ContactColumns.h"

namespace {

const QLatin1String kAddr("Addr:");

// Where an address label's part (":Street") begins, or -1 for any other label.
qsizetype addressPartAt(const QString& label)
{
    return label.startsWith(kAddr) ? label.lastIndexOf(u':') : -1;
}

} // namespace

QString numberedColumn(const QString& label, int number)
{
    if (number < 2)
        return label;
    const QString suffix = QLatin1Char(' ') + QString::number(number);
    const qsizetype part = addressPartAt(label);
    // part >= 5 keeps the suffix off the colon of "Addr:" itself: "Addr:Home:Street" gets it at
    // index 9, but a bare "Addr:" (part 4) just has it appended.
    return part >= kAddr.size() ? QString(label).insert(part, suffix) : label + suffix;
}

QString unnumberedColumn(const QString& label, int* number)
{
    *number = 1;
    const qsizetype part = addressPartAt(label);
    const qsizetype end = part >= kAddr.size() ? part : label.size();
    qsizetype digits = end;
    while (digits > 0 && label.at(digits - 1).isDigit() && label.at(digits - 1).unicode() < 128)
        --digits;
    // The digits need a space before them, something before that space, and no leading zero: "Tel
    // 02" and " 2" stay as they are.
    if (digits == end || digits < 2 || label.at(digits - 1) != u' ' || label.at(digits) == u'0')
        return label;
    bool ok = false;
    const int n = QStringView(label).sliced(digits, end - digits).toInt(&ok);
    if (!ok || n < 2)
        return label;
    *number = n;
    return QString(label).remove(digits - 1, end - digits + 1);
}
