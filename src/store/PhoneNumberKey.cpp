#include "PhoneNumberKey.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <phonenumbers/shortnumberinfo.h>

#include <string>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;
using i18n::phonenumbers::ShortNumberInfo;

namespace {

// Magic statics: the first caller creates them, concurrent first callers wait for it.
const PhoneNumberUtil& numberUtil()
{
    static const PhoneNumberUtil* const util = PhoneNumberUtil::GetInstance();
    return *util;
}

const ShortNumberInfo& shortNumbers()
{
    static const ShortNumberInfo info;
    return info;
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// A text with letters reads as a number only when they are a leading "tel:" (RFC 3966) or an
// extension marker after the digits; names, e-mail addresses and vanity numbers
// ("1-800-FLOWERS") keep their lower-case form, as sender names always have.
bool readsAsNumber(const QString& address)
{
    if (address.contains(QLatin1Char('@')))
        return false;
    QStringView text = QStringView(address).trimmed();
    if (text.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        text = text.mid(4);
    qsizetype letter = 0;
    while (letter < text.size() && !isAsciiLetter(text.at(letter)))
        ++letter;
    if (letter == text.size())
        return true;
    bool digitBefore = false;
    for (const QChar c : text.left(letter))
        digitBefore = digitBefore || c.isDigit();
    if (!digitBefore)
        return false;
    QStringView tail = text.mid(letter);
    bool marked = false;
    for (const char* marker : {"extension", "extn", "ext", "x"}) {
        if (tail.startsWith(QLatin1String(marker), Qt::CaseInsensitive)) {
            tail = tail.mid(qsizetype(qstrlen(marker)));
            marked = true;
            break;
        }
    }
    bool digitAfter = false;
    for (const QChar c : tail) {
        if (isAsciiLetter(c))
            return false;
        digitAfter = digitAfter || c.isDigit();
    }
    return marked && digitAfter;
}

QString e164(const PhoneNumber& number)
{
    std::string text;
    numberUtil().Format(number, PhoneNumberUtil::E164, &text); // never carries the extension
    return QString::fromStdString(text);
}

// Someone at home writes a national number with the trunk prefix where its national form has
// one ("0" in Germany): digits without it that make a valid number once "+" is put in front are
// a foreign number typed without "+" ("44 7400 123456" in Germany is a British mobile).
bool foreignWithoutPlus(const PhoneNumber& national, const std::string& region, PhoneNumber* foreign)
{
    const PhoneNumberUtil& util = numberUtil();
    std::string trunk;
    util.GetNddPrefixForRegion(region, true, &trunk);
    if (trunk.empty())
        return false;
    std::string typed = national.raw_input();
    util.NormalizeDigitsOnly(&typed);
    if (typed.compare(0, trunk.size(), trunk) == 0)
        return false;
    std::string formatted;
    util.Format(national, PhoneNumberUtil::NATIONAL, &formatted);
    util.NormalizeDigitsOnly(&formatted);
    if (formatted.compare(0, trunk.size(), trunk) != 0)
        return false;
    return util.Parse("+" + typed, "ZZ", foreign) == PhoneNumberUtil::NO_PARSING_ERROR && util.IsValidNumber(*foreign);
}

} // namespace

bool isPhoneNumberRegion(const QString& region)
{
    return region.size() == 2 && numberUtil().GetCountryCodeForRegion(region.toUpper().toStdString()) != 0;
}

QString phoneNumberKey(const QString& address, const QString& region)
{
    if (!readsAsNumber(address))
        return QString();
    const PhoneNumberUtil& util = numberUtil();
    const std::string code = isPhoneNumberRegion(region) ? region.toUpper().toStdString() : std::string("ZZ");
    PhoneNumber number;
    if (util.ParseAndKeepRawInput(address.toStdString(), code, &number) != PhoneNumberUtil::NO_PARSING_ERROR)
        return QString();

    const auto source = number.country_code_source();
    const bool dialledInternationally =
        source == PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN || source == PhoneNumber::FROM_NUMBER_WITH_IDD;
    if (!dialledInternationally) {
        PhoneNumber foreign;
        if (source == PhoneNumber::FROM_DEFAULT_COUNTRY && foreignWithoutPlus(number, code, &foreign))
            return e164(foreign);
    }
    if (util.IsValidNumber(number))
        return e164(number);
    if (!util.IsPossibleNumber(number))
        return QString();
    // A possible number the metadata does not know yet still gets its key; typed nationally it
    // must not be a short code ("112", "22222"), which stays as its digits.
    if (!dialledInternationally && shortNumbers().IsPossibleShortNumberForRegion(number, code))
        return QString();
    return e164(number);
}
