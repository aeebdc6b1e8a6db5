// Fuzz entry point of the vCard reader. Built with -fsanitize=fuzzer (HC_LIBFUZZER) it is a
// libFuzzer target; otherwise its main runs the entry point once over each file named on the
// command line, the smoke run of the test suite.
#include <VCardCodec.h>

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    _VCardParseError error;
    for (const VCardPropertyList& card : vcard_parse(input, &error)) {
        for (const _VCardProperty& property : card)
            vcard_split_values(property);
    }
    return 0;
}

#ifndef HC_LIBFUZZER
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const QByteArray bytes = file.readAll();
        // Every prefix too: truncation is the commonest damage.
        for (qsizetype n = 0; n <= bytes.size(); n += qMax<qsizetype>(1, bytes.size() / 64))
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(n));
    }
    return 0;
}
#endif
