// Contact CSV files (this program's, Outlook's and Google's columns): the reader over the file as
// the import worker runs it, every record converted to a contact; and the record reader of the
// other CSV users over the same bytes.
#include "FuzzSupport.h"

#include <CSVImport.h>
#include <CsvReading.h>

#include <QBuffer>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzBytes(data, size);
    CSVImport reader;
    try {
        reader.load(fuzzWriteFile(QStringLiteral("contacts.csv"), input));
        const int count = reader.count();
        int read = 0;
        while (reader.hasNext()) {
            (void)reader.next();
            ++read;
        }
        reader.close();
        if (read != count)
            fuzzFail("the CSV reader gave another number of contacts than it counted");
    } catch (const std::runtime_error&) {
    }

    QBuffer buffer;
    buffer.setData(input);
    buffer.open(QIODevice::ReadOnly);
    try {
        (void)totalRecords(&buffer);
        buffer.seek(0);
        QStringList header;
        bool more = utf8CSVRow(header, &buffer, true);
        const QHash<QString, int> index = csvHeaderIndex(header);
        for (int record = 0; more && record < 10000; ++record) {
            QStringList fields;
            more = utf8CSVRow(fields, &buffer, false);
            (void)csvValue(index, fields, QStringLiteral("Name"));
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
