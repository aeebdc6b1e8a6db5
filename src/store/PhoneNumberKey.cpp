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

// The international prefix that the library itself writes before a number dialled from region,
// empty where it writes "+". Hong Kong's pattern also takes the carrier prefixes 0050 and 009,
// so "00 504 ..." (Honduras) would otherwise read as 0050 and +4...
std::string preferredInternationalPrefix(const std::string& region)
{
    const PhoneNumberUtil& util = numberUtil();
    PhoneNumber reference;
    const bool british = util.GetCountryCodeForRegion(region) == 44;
    reference.set_country_code(british ? 1 : 44);
    reference.set_national_number(british ? 2015550123 : 2079460958);
    std::string dialled;
    util.FormatOutOfCountryCallingNumber(reference, region, &dialled);
    if (dialled.empty() || dialled.front() == '+')
        return std::string();
    std::string international;
    util.Format(reference, PhoneNumberUtil::E164, &international);
    util.NormalizeDigitsOnly(&dialled);
    const size_t referenceDigits = international.size() - 1;
    return dialled.size() > referenceDigits ? dialled.substr(0, dialled.size() - referenceDigits) : std::string();
}

// A number dialled with the region's preferred international prefix reads as what follows that
// prefix, when that is a valid number.
bool dialledWithPreferredPrefix(std::string typed, const std::string& region, PhoneNumber* international)
{
    const PhoneNumberUtil& util = numberUtil();
    const std::string prefix = preferredInternationalPrefix(region);
    util.NormalizeDigitsOnly(&typed);
    if (prefix.empty() || typed.size() <= prefix.size() || typed.compare(0, prefix.size(), prefix) != 0)
        return false;
    return util.Parse("+" + typed.substr(prefix.size()), "ZZ", international) == PhoneNumberUtil::NO_PARSING_ERROR &&
           util.IsValidNumber(*international);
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
    const std::string text = address.toStdString();
    PhoneNumber number;
    PhoneNumber other;
    const PhoneNumberUtil::ErrorType error = util.ParseAndKeepRawInput(text, code, &number);
    if (error == PhoneNumberUtil::INVALID_COUNTRY_CODE_ERROR && dialledWithPreferredPrefix(text, code, &other))
        return e164(other);
    if (error != PhoneNumberUtil::NO_PARSING_ERROR)
        return QString();

    const auto source = number.country_code_source();
    const bool dialledInternationally =
        source == PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN || source == PhoneNumber::FROM_NUMBER_WITH_IDD;
    if (source == PhoneNumber::FROM_DEFAULT_COUNTRY && foreignWithoutPlus(number, code, &other))
        return e164(other);
    if (source == PhoneNumber::FROM_NUMBER_WITH_IDD && dialledWithPreferredPrefix(text, code, &other))
        return e164(other);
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
