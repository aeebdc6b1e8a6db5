#pragma once

#include <AbsFormatExport.h>
#include <Contact.h>
#include <ExportFile.h>

#include <QDir>
#include <QSet>

// Contacts as one XHTML page (UTF-8, CR LF) with their photos as JPEG files in the folder
// "photos" beside it: per contact a photo (or the placeholder "photos/contact.png"), the name
// block and one list per kind of row, each row as the contact card shows it. Every text from a
// contact is escaped. A repeated contact id gets "<id>-2.jpg" and so on, so no photo overwrites
// another of the run. The page is committed only by end() after a clean run; the photos folder
// and the pictures already saved stay. Used from one thread; errors as ExportFile's.
class HtmlExport : public AbsFormatExport<const pim::_Contact>
{
public:
    explicit HtmlExport(const QString& path);

    void begin() override;
    void exportItem(const pim::_Contact& contact) override;
    void end() override;

    void setDeviceForTest(QIODevice* device) { m_file.setDeviceForTest(device); }

private:
    QString photoLine(const pim::_Contact& contact);

    ExportFile m_file;
    QDir m_photos;
    QSet<QString> m_photoNames;
};

// TEXT as XHTML character data: markup characters escaped, characters XML does not allow dropped.
QString xhtmlText(const QString& text);
