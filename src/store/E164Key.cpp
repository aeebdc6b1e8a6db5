#include "E164Key.h"

#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <phonenumbers/shortnumberinfo.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace i18n::phonenumbers {
// The library's compiled metadata, exported by it but declared in a header it does not install.
int metadata_size();
const void* metadata_get();
} // namespace i18n::phonenumbers

using i18n::phonenumbers::PhoneMetadataCollection;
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

// A region's national trunk prefix ("0" in Germany) and the international prefix that the
// library itself writes before a number dialled from there ("00"; empty where it writes "+"),
// found once per thread and region: formatting is too slow to repeat for every number.
struct RegionPrefixes
{
    std::string trunk;
    std::string international;
};

RegionPrefixes findPrefixes(const std::string& region)
{
    const PhoneNumberUtil& util = numberUtil();
    RegionPrefixes prefixes;
    util.GetNddPrefixForRegion(region, true, &prefixes.trunk);
    PhoneNumber reference;
    const bool british = util.GetCountryCodeForRegion(region) == 44;
    reference.set_country_code(british ? 1 : 44);
    reference.set_national_number(british ? 2015550123 : 2079460958);
    std::string dialled;
    util.FormatOutOfCountryCallingNumber(reference, region, &dialled);
    if (!dialled.empty() && dialled.front() != '+') {
        std::string international;
        util.Format(reference, PhoneNumberUtil::E164, &international);
        util.NormalizeDigitsOnly(&dialled);
        const size_t referenceDigits = international.size() - 1;
        if (dialled.size() > referenceDigits)
            prefixes.international = dialled.substr(0, dialled.size() - referenceDigits);
    }
    return prefixes;
}

const RegionPrefixes& prefixesOf(const std::string& region)
{
    thread_local std::unordered_map<std::string, RegionPrefixes> known;
    auto it = known.find(region);
    if (it == known.end())
        it = known.emplace(region, findPrefixes(region)).first;
    return it->second;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return !prefix.empty() && text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool validWithPlus(const std::string& digits, PhoneNumber* number)
{
    const PhoneNumberUtil& util = numberUtil();
    return util.Parse("+" + digits, "ZZ", number) == PhoneNumberUtil::NO_PARSING_ERROR && util.IsValidNumber(*number);
}

// Regions where a number written nationally always carries the trunk prefix: every number format
// with the prefix in its national form makes it compulsory. Not India, the United States or
// Russia, where national numbers are as often written without it.
bool trunkPrefixCompulsory(const std::string& region)
{
    static const std::unordered_set<std::string> regions = [] {
        std::unordered_set<std::string> found;
        PhoneMetadataCollection all;
        if (!all.ParseFromArray(i18n::phonenumbers::metadata_get(), i18n::phonenumbers::metadata_size()))
            return found;
        for (const auto& metadata : all.metadata()) {
            bool compulsory = false;
            bool optional = false;
            for (const auto& format : metadata.number_format()) {
                const std::string& rule = format.national_prefix_formatting_rule();
                const std::string head = rule.substr(0, rule.find("$1"));
                if (head.find_first_of("0123456789") == std::string::npos)
                    continue;
                (format.national_prefix_optional_when_formatting() ? optional : compulsory) = true;
            }
            if (!metadata.national_prefix().empty() && compulsory && !optional)
                found.insert(metadata.id());
        }
        return found;
    }();
    return regions.count(region) != 0;
}

// Where the trunk prefix is compulsory ("0" in Germany), digits without it that make a valid
// number once "+" is put in front are a foreign number typed without "+" ("44 7400 123456" in
// Germany is a British mobile).
bool foreignWithoutPlus(const PhoneNumber& national, const std::string& typed, const std::string& region,
                        PhoneNumber* foreign)
{
    const std::string& trunk = prefixesOf(region).trunk;
    if (trunk.empty() || startsWith(typed, trunk) || !trunkPrefixCompulsory(region) || !validWithPlus(typed, foreign))
        return false;
    const PhoneNumberUtil& util = numberUtil();
    std::string formatted;
    util.Format(national, PhoneNumberUtil::NATIONAL, &formatted);
    util.NormalizeDigitsOnly(&formatted);
    return startsWith(formatted, trunk);
}

// A number dialled with the region's own international prefix reads as what follows it when
// that is valid. Hong Kong's prefix pattern also takes the carrier prefixes 0050 and 009, so
// "00 504 ..." (Honduras) would otherwise read as 0050 and +4...
bool dialledWithOwnPrefix(const std::string& typed, const std::string& region, const PhoneNumber* read,
                          PhoneNumber* international)
{
    const std::string& prefix = prefixesOf(region).international;
    if (!startsWith(typed, prefix))
        return false;
    if (read) {
        std::string key;
        numberUtil().Format(*read, PhoneNumberUtil::E164, &key);
        if (typed.compare(prefix.size(), std::string::npos, key, 1, std::string::npos) == 0)
            return false; // the library took the same prefix
    }
    return validWithPlus(typed.substr(prefix.size()), international);
}

} // namespace

bool isPhoneNumberRegion(const QString& region)
{
    return region.size() == 2 && numberUtil().GetCountryCodeForRegion(region.toUpper().toStdString()) != 0;
}

QString e164Key(const QString& address, const QString& region)
{
    if (!readsAsNumber(address))
        return QString();
    const PhoneNumberUtil& util = numberUtil();
    const std::string code = isPhoneNumberRegion(region) ? region.toUpper().toStdString() : std::string("ZZ");
    const std::string text = address.toStdString();
    PhoneNumber number;
    PhoneNumber other;
    const PhoneNumberUtil::ErrorType error = util.ParseAndKeepRawInput(text, code, &number);
    std::string typed = error == PhoneNumberUtil::NO_PARSING_ERROR ? number.raw_input() : text;
    util.NormalizeDigitsOnly(&typed);
    if (error == PhoneNumberUtil::INVALID_COUNTRY_CODE_ERROR && dialledWithOwnPrefix(typed, code, nullptr, &other))
        return e164(other);
    if (error != PhoneNumberUtil::NO_PARSING_ERROR)
        return QString();

    const auto source = number.country_code_source();
    if (source == PhoneNumber::FROM_DEFAULT_COUNTRY && foreignWithoutPlus(number, typed, code, &other))
        return e164(other);
    if (source == PhoneNumber::FROM_NUMBER_WITH_IDD && dialledWithOwnPrefix(typed, code, &number, &other))
        return e164(other);
    // Validity needs the metadata's patterns of every number type, possibility only lengths (and
    // a valid number is always possible): the cheap test goes first. A possible number that the
    // metadata does not know yet still gets its key; typed nationally it must not be a short code
    // ("112", "22222"), which keeps its digits unless it is also a valid number ("13 13 13" in
    // Australia).
    if (!util.IsPossibleNumber(number))
        return QString();
    if (source == PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN || source == PhoneNumber::FROM_NUMBER_WITH_IDD ||
        !shortNumbers().IsPossibleShortNumberForRegion(number, code) || util.IsValidNumber(number))
        return e164(number);
    return QString();
}

QString phoneNumberRegion(const QString& number)
{
    if (!readsAsNumber(number))
        return QString();
    const PhoneNumberUtil& util = numberUtil();
    PhoneNumber parsed;
    if (util.Parse(number.toStdString(), "ZZ", &parsed) != PhoneNumberUtil::NO_PARSING_ERROR ||
        !util.IsValidNumber(parsed))
        return QString();
    std::string region;
    util.GetRegionCodeForNumber(parsed, &region);
    // "001" is the library's region of non-geographic numbers.
    return region.size() == 2 && region != "ZZ" ? QString::fromStdString(region) : QString();
}
