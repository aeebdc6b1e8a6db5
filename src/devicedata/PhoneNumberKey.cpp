/*
 * Reduces a number to the text it is matched under.
 */
#include "PhoneNumberKey.h"

QString phoneNumberKey(const QString& number)
{
    QString digits;
    for (const QChar c : number) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))
            return number;
        if (u >= u'0' && u <= u'9')
            digits.append(c);
    }
    // "+1 (555) 123-4567" has eleven digits; the last nine, "551234567", remain.
    return digits.size() > 9 ? digits.right(9) : digits;
}
