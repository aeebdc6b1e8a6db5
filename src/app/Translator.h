#pragma once

// The program's translator. The English translation keeps shared keys in the context "QObject";
// a key asked for from any other class falls back to that context and then to the empty one,
// so tr("IDS_...") reads the same from every class. Used from any thread after installation.

#include <QTranslator>

class Translator : public QTranslator
{
    Q_OBJECT

public:
    explicit Translator(QObject* parent = nullptr);

    // Loads the built-in English translation ":/en.qm". False when it is missing.
    bool loadEnglish();

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};
