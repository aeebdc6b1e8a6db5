#include "AbsImport.h"

#include <RegularFile.h>

#include <stdexcept>

#include <cerrno>

QByteArray AbsImport::readWholeFile(const QString& path)
{
    // A pipe or a device is refused at once, and no read goes past the size the file had when
    // opened: a file named .vcf that never ends cannot hold the import.
    RegularFile file;
    QByteArray bytes;
    if (!file.openChosen(path) || !file.readAll(&bytes)) {
        const QString reason = file.error() == ELOOP ? file.errorString() : qt_error_string(file.error());
        throw std::runtime_error(reason.toUtf8().toStdString());
    }
    return bytes;
}
