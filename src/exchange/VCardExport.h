#pragma once

#include "ExportFile.h"
#include "VCardCodec.h"

#include <AbsFormatExport.h>
#include <Contact.h>

// Contacts as vCard 3.0, one card per contact in the given order, every line ended by CR LF, no
// byte-order mark. N is family;given;additional;prefix;suffix. Every text value and component is
// escaped (backslash, comma, semicolon, a line break as "\n"), except that the quoted-printable
// NOTE and ADR keep their line breaks, encoded. Photos are BASE64 in lines of 75 characters. A
// row's label is written as the TYPE that VCardImport reads back as it (vcard_type_text), a custom
// label as the X-ABLabel of the row's group. Used from one thread; errors as ExportFile's.
class VCardExport : public AbsFormatExport<const pim::_Contact>
{
public:
    explicit VCardExport(const QString& path);

    void begin() override;
    void exportItem(const pim::_Contact& contact) override;
    void end() override;
    void markFailed() override { m_file.markFailed(); }

    void setDeviceForTest(QIODevice* device) { m_file.setDeviceForTest(device); }

    // The card's properties, for the file and for tests.
    static VCardPropertyList cardProperties(const pim::_Contact& contact);

private:
    ExportFile m_file;
};
