/*
 * Translates between the TYPE words of a vCard property and the label codes of the contact model,
 * using one ordered table per kind of row. vcard_type_words collects the property's words in lower
 * case. vcard_type_code walks the kind's table and returns the first entry whose words all occur,
 * or the table's fallback. vcard_type_text goes the other way and returns the words of the first
 * entry that has a given code. The tables are function-local statics, built once and only read
 * afterwards.
 */
#include "VCardTypes.h"

#include <QStringList>

#include <vector>

namespace {

// One label: the code it stands for and the comma-separated words that select it.
struct TypeEntry
{
    int code;
    const char* words; // as written, comma separated
};

struct TypeTable
{
    std::vector<TypeEntry> entries; // in the order they are tried
    // The code vcard_type_code returns when no entry of the table matches.
    int fallback;
};

// Words that qualify a property without naming a label of their own.
bool countsForNothing(const QString& word)
{
    // allPresent skips these words, so the entry "internet,home" matches a set that holds only
    // "home".
    return word == QLatin1String("voice") || word == QLatin1String("pref") || word == QLatin1String("internet");
}

// Order decides ties: {"work","cell"} gives 17, not 2. {"voice"} alone matches no entry
// ("home,voice" still needs "home") and falls back to 2.
const TypeTable& tableOf(VCardTypeKind kind)
{
    // Combinations before the single words they hold: "work,fax" is tried before "fax".
    static const TypeTable phone{{{4, "work,fax"}, {5, "home,fax"},   {13, "fax"},          {18, "work,pager"},
                                  {6, "pager"},    {17, "work,cell"}, {2, "cell"},          {9, "car"},
                                  {11, "isdn"},    {12, "main"},      {10, "company-main"}, {8, "callback"},
                                  {14, "radio"},   {15, "telex"},     {16, "tty-tdd"},      {19, "assistant"},
                                  {20, "mms"},     {1, "home,voice"}, {3, "work,voice"},    {0, "other"}},
                                 2};
    // With "internet" ignored, {"cell","home"} gives 4, because "internet,cell" is tried first.
    static const TypeTable email{
        {{4, "internet,cell"}, {1, "internet,home"}, {2, "internet,work"}, {0, "internet,other"}}, 1};
    static const TypeTable postal{{{1, "home"}, {2, "work"}, {0, "intl"}}, 0};
    // Earlier entries win when a set holds several words: {"homepage","blog"} gives 1,
    // {"home","blog"} gives 2.
    static const TypeTable website{
        {{1, "homepage"}, {2, "blog"}, {3, "profile"}, {6, "ftp"}, {4, "home"}, {5, "work"}, {0, "other"}}, 0};
    // No entry has code 0, so 0 comes only from the fallback, and vcard_type_text returns an empty
    // text for it.
    static const TypeTable relation{{{1, "assistant"},
                                     {2, "brother"},
                                     {3, "child"},
                                     {4, "dompartner"},
                                     {5, "father"},
                                     {6, "friend"},
                                     {7, "manager"},
                                     {8, "mother"},
                                     {9, "parent"},
                                     {10, "partner"},
                                     {11, "ref"},
                                     {12, "relative"},
                                     {13, "sister"},
                                     {14, "spouse"}},
                                    0};
    static const TypeTable event{{{1, "anniversary"}, {0, "other"}}, 0};
    // Words are compared exactly as written here, so a TYPE word must match this spelling in lower
    // case.
    static const TypeTable imProtocol{{{1, "aim"},
                                       {2, "msn"},
                                       {3, "yahoo"},
                                       {4, "skype"},
                                       {5, "qq"},
                                       {6, "googletalk"},
                                       {7, "icq"},
                                       {8, "jabber"},
                                       {9, "netmetting"},
                                       {10, "gadugadu"},
                                       {11, "facebook"}},
                                      0};
    static const TypeTable imLabel{{{1, "home"}, {2, "work"}, {0, "other"}}, 1};
    switch (kind) {
    case VCardTypeKind::Phone:
        return phone;
    case VCardTypeKind::Email:
        return email;
    case VCardTypeKind::Postal:
        return postal;
    case VCardTypeKind::Website:
        return website;
    case VCardTypeKind::Relation:
        return relation;
    case VCardTypeKind::Event:
        return event;
    case VCardTypeKind::ImProtocol:
        return imProtocol;
    case VCardTypeKind::ImLabel:
        // ImLabel shares the return after the switch, so a kind value outside the enum also gets
        // imLabel.
        break;
    }
    return imLabel;
}

// True when every word of the entry that counts occurs in WORDS. The comparison is case-sensitive,
// so WORDS must be lower case, as vcard_type_words yields them.
bool allPresent(const char* entryWords, const QSet<QString>& words)
{
    for (const QString& word : QString::fromLatin1(entryWords).split(u',')) {
        if (!countsForNothing(word) && !words.contains(word))
            return false;
    }
    return true;
}

} // namespace

QSet<QString> vcard_type_words(const _VCardProperty& property)
{
    QSet<QString> words;
    for (auto param = property.params.cbegin(); param != property.params.cend(); ++param) {
        if (param.key().compare(QLatin1String("TYPE"), Qt::CaseInsensitive) == 0) {
            for (QString word : param.value().split(u',')) {
                // Quotes are stripped from each word, and empty pieces such as the middle one in
                // "work,,fax" are dropped.
                word.remove(u'"');
                if (!word.isEmpty())
                    words.insert(word.toLower());
            }
        } else if (param.value().isEmpty()) {
            words.insert(param.key().toLower());
        }
    }
    return words;
}

int vcard_type_code(VCardTypeKind kind, const QSet<QString>& words)
{
    const TypeTable& table = tableOf(kind);
    // The first matching entry wins, so table order matters.
    for (const TypeEntry& entry : table.entries) {
        if (allPresent(entry.words, words))
            return entry.code;
    }
    return table.fallback;
}

QString vcard_type_text(VCardTypeKind kind, int code)
{
    // Round trip: code 1 for Email yields "internet,home", which vcard_type_code reads back as 1.
    for (const TypeEntry& entry : tableOf(kind).entries) {
        if (entry.code == code)
            return QLatin1String(entry.words);
    }
    return QString();
}
