#include "VCardCodec.h"

#include "VCardParser.h"

#include <QStringDecoder>
#include <QTextCodec>

#include <memory>

namespace {

// The first pass: the VERSION of every card, in card order (empty for a card without one).
struct VersionContext
{
    QList<QByteArray> versions;
    vcard_parser* parser = nullptr;
    bool inCard = false;
    bool reading = false; // the value being read is the card's VERSION
};

void version_on_value(void* userData, const char* bytes, int length)
{
    auto* context = static_cast<VersionContext*>(userData);
    if (length > 0 && context->reading && context->versions.last().isEmpty())
        context->versions.last() = QByteArray(bytes, length).trimmed();
}

void version_on_property(void* userData, const char* name, const vcard_param*)
{
    auto* context = static_cast<VersionContext*>(userData);
    context->reading = false;
    if (qstricmp(name, "BEGIN") == 0) {
        context->versions.append(QByteArray());
        context->inCard = true;
    } else if (qstricmp(name, "END") == 0) {
        context->inCard = false;
    } else if (context->inCard && qstricmp(name, "VERSION") == 0) {
        context->reading = true;
    }
    // Only the VERSION value is kept; a quoted-printable one is read too, for its soft line breaks
    // (a continuation line is no property). Other values, pictures above all, are passed over, so
    // this pass is quick and no error in a picture stops it before the cards after it.
    const bool read = context->reading || context->parser->encoding == VCARD_ENC_QP;
    vcard_parser_set_value_callback(context->parser, read ? version_on_value : nullptr);
}

struct ParseContext
{
    QList<VCardPropertyList>* cards = nullptr;
    QList<QByteArray> versions; // of the cards in order, from the first pass
    VCardPropertyList* card = nullptr;
    _VCardProperty* property = nullptr;
    vcard_parser* parser = nullptr;
    int cardLine = 0;
};

void vcard_on_property(void* userData, const char* name, const vcard_param* params)
{
    auto* context = static_cast<ParseContext*>(userData);
    if (qstricmp(name, "BEGIN") == 0) {
        context->cards->append(VCardPropertyList());
        context->card = &context->cards->last();
        context->property = nullptr;
        context->cardLine = context->parser->char_line;
        // The card's own version decides how its lines are unfolded, wherever its VERSION stands:
        // vCard 3.0 and later by RFC 2425 (the fold's blank is no part of the value), 2.1 and
        // cards without a version with the blank standing for a space and BASE64 values running
        // to their blank line.
        const QByteArray version = context->versions.value(context->cards->size() - 1);
        const bool rfc2425 = version == "3.0" || version == "4.0";
        context->parser->fold_drops_blank = rfc2425 ? -1 : 0;
        context->parser->base64_until_blank = rfc2425 ? 0 : -1;
        return;
    }
    if (qstricmp(name, "END") == 0) {
        context->card = nullptr;
        context->property = nullptr;
        return;
    }
    if (!context->card) {
        context->property = nullptr;
        return;
    }
    _VCardProperty property;
    property.name = QString::fromLatin1(name);
    for (const vcard_param* param = params; param->name; ++param) {
        const QString key = QString::fromLatin1(param->name);
        const QString value = param->value ? QString::fromLatin1(param->value) : QString("");
        // A repeated TYPE is one list (TYPE=HOME;TYPE=VOICE is TYPE=HOME,VOICE); any other
        // repeated parameter keeps its last value.
        const auto seen = property.params.find(key);
        if (seen != property.params.end() && key.compare(QLatin1String("TYPE"), Qt::CaseInsensitive) == 0)
            *seen += QLatin1Char(',') + value;
        else
            property.params.insert(key, value);
    }
    context->card->append(property);
    context->property = &context->card->last();
}

void vcard_on_value(void* userData, const char* bytes, int length)
{
    auto* context = static_cast<ParseContext*>(userData);
    if (length <= 0 || !context->property)
        return;
    context->property->value = QByteArray(bytes, length);
}

// Windows-1252 by its table; the five bytes it leaves undefined map to the C1 controls of the
// same number, as Windows itself decodes them.
QString decodeWindows1252(QByteArrayView bytes)
{
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = (byte >= 0x80 && byte < 0xA0) ? QChar(high[byte - 0x80]) : QChar(byte);
    }
    return text;
}

// One character after a backslash.
QChar unescaped(QChar c)
{
    return (c == u'n' || c == u'N') ? QChar(u'\n') : c;
}

} // namespace

QString decodeUtf8OrWindows1252(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeWindows1252(bytes);
}

bool decodeUtf16WithByteOrderMark(QByteArrayView bytes, QString* text)
{
    const bool little = bytes.startsWith("\xFF\xFE");
    if (!little && !bytes.startsWith("\xFE\xFF"))
        return false;
    QStringDecoder utf16(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
    *text = utf16.decode(bytes.sliced(2));
    return true;
}

QString decodeTextFile(QByteArrayView bytes)
{
    QString text;
    if (decodeUtf16WithByteOrderMark(bytes, &text))
        return text;
    return decodeUtf8OrWindows1252(bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes);
}

QList<VCardPropertyList> vcard_parse(const QByteArray& data, _VCardParseError* error)
{
    QList<VCardPropertyList> cards;
    ParseContext context;
    context.cards = &cards;
    using Parser = std::unique_ptr<vcard_parser, void (*)(vcard_parser*)>;
    Parser first(vcard_parser_new(), vcard_parser_free);
    Parser parser(vcard_parser_new(), vcard_parser_free);
    if (!first || !parser) {
        if (error)
            *error = {1, QStringLiteral("out of memory")};
        return cards;
    }
    // A file with a UTF-16 byte-order mark is read as the same text in UTF-8 (its line count
    // unchanged).
    QByteArray utf8;
    QByteArrayView input(data);
    if (QString utf16; decodeUtf16WithByteOrderMark(input, &utf16)) {
        utf8 = utf16.toUtf8();
        input = utf8;
    } else if (input.startsWith("\xEF\xBB\xBF")) {
        input = input.sliced(3);
    }

    VersionContext versions;
    versions.parser = first.get();
    vcard_parser_set_user_data(first.get(), &versions);
    vcard_parser_set_property_callback(first.get(), version_on_property);
    vcard_parser_set_value_callback(first.get(), version_on_value);
    vcard_parser_feed(first.get(), input.data(), std::size_t(input.size()), 1);
    first.reset();

    context.versions = std::move(versions.versions);
    context.parser = parser.get();
    vcard_parser_set_user_data(parser.get(), &context);
    vcard_parser_set_property_callback(parser.get(), vcard_on_property);
    vcard_parser_set_value_callback(parser.get(), vcard_on_value);
    vcard_parser_feed(parser.get(), input.data(), std::size_t(input.size()), 1);
    if (error) {
        *error = _VCardParseError();
        if (parser->error)
            *error = {parser->error_line, QString::fromLatin1(parser->error)};
        error->openCardLine = context.card ? context.cardLine : 0;
    }
    return cards;
}

QString vcard_decode_charset(const _VCardProperty& property)
{
    const auto charset = property.params.constFind(QStringLiteral("CHARSET"));
    if (charset != property.params.constEnd()) {
        QTextCodec* codec = QTextCodec::codecForName(charset->toLatin1());
        // UTF-8 (MIB 106) goes the checked way below: mislabelled bytes must not become U+FFFD.
        if (codec && codec->mibEnum() != 106)
            return codec->toUnicode(property.value);
    }
    return decodeUtf8OrWindows1252(property.value);
}

QStringList vcard_split_values(const _VCardProperty& property)
{
    const QString text = vcard_decode_charset(property);
    QStringList components;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            if (++i < text.size())
                current += unescaped(text.at(i));
        } else if (c == u';') {
            components.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        components.append(current);
    return components;
}

QString vcard_unescape_text(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\\') {
            if (++i < text.size())
                result += unescaped(text.at(i));
        } else {
            result += text.at(i);
        }
    }
    return result;
}

QString vcard_escape_text(const QString& text)
{
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' || c == u',' || c == u';') {
            result += u'\\';
            result += c;
        } else if (c == u'\r') {
            result += QStringLiteral("\\n");
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n') {
            result += QStringLiteral("\\n");
        } else {
            result += c;
        }
    }
    return result;
}

QByteArray vcard_encode_quoted_printable(const QByteArray& bytes, int lineLength)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray result;
    result.reserve(bytes.size() * 3);
    int count = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 33 && byte <= 126 && byte != '=') {
            result += c;
            count += 1;
        } else {
            result += '=';
            result += digits[byte >> 4];
            result += digits[byte & 0x0f];
            count += 3;
        }
        if (lineLength != 0 && count >= lineLength - 3) {
            result += "=\r\n ";
            count = 0;
        }
    }
    return result;
}

QByteArray vcard_encode_base64_folded(const QByteArray& bytes, int lineLength)
{
    const QByteArray base64 = bytes.toBase64();
    if (lineLength <= 0 || base64.size() <= lineLength)
        return base64;
    QByteArray result;
    result.reserve(base64.size() + base64.size() / lineLength * 3 + 3);
    for (qsizetype at = 0; at < base64.size(); at += lineLength) {
        if (at > 0)
            result += "\r\n ";
        result += QByteArrayView(base64).sliced(at, qMin<qsizetype>(lineLength, base64.size() - at));
    }
    return result;
}

QByteArray vcard_write_card(const VCardPropertyList& properties)
{
    QByteArray card("BEGIN:VCARD\r\n");
    for (const _VCardProperty& property : properties) {
        card += property.name.toLatin1();
        for (auto param = property.params.cbegin(); param != property.params.cend(); ++param)
            card += QStringLiteral(";%1=%2").arg(param.key(), param.value()).toLatin1();
        card += ':';
        card += property.value;
        card += "\r\n";
    }
    card += "END:VCARD\r\n";
    return card;
}
