/*
 * Looks a key up in the asked context, then in "QObject", then in the empty one, and returns the
 * first non-empty text, or empty when all three miss.
 */
#include "Translator.h"

#include <cstring>

Translator::Translator(QObject* parent) : QTranslator(parent) {}

bool Translator::loadEnglish()
{
    return load(QStringLiteral(":/en.qm"));
}

QString Translator::translate(const char* context, const char* sourceText, const char* disambiguation, int n) const
{
    QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    if (!text.isEmpty())
        return text;
    // A caller already in "QObject" skips this second lookup, having just looked there.
    if (!context || std::strcmp(context, "QObject") != 0) {
        text = QTranslator::translate("QObject", sourceText, disambiguation, n);
        if (!text.isEmpty())
            return text;
    }
    if (context && *context)
        text = QTranslator::translate("", sourceText, disambiguation, n);
    return text;
}
