// vCard files (2.1 and 3.0): the codec over the bytes, then the contact reader over the file as
// the import worker runs it, every card converted to a contact.
#include "FuzzSupport.h"

#include <VCardCodec.h>
#include <VCardImport.h>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzBytes(data, size);
    _VCardParseError error;
    for (const VCardPropertyList& card : vcard_parse(input, &error)) {
        for (const _VCardProperty& property : card)
            vcard_split_values(property);
    }

    VCardImport reader;
    try {
        reader.load(fuzzWriteFile(QStringLiteral("contacts.vcf"), input));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const int count = reader.count();
    int read = 0;
    while (reader.hasNext()) {
        (void)reader.next();
        ++read;
    }
    reader.close();
    if (read != count)
        fuzzFail("the vCard reader gave another number of contacts than it counted");
    return 0;
}
