/*
 * Writes contacts as one XHTML page, with their pictures in a "photos" folder next to it. The
 * constructor makes the folder. begin() writes the page head and makes sure the placeholder
 * picture exists. exportItem() adds one block per contact: photo, name block, then grouped lists
 * of rows. end() closes the body and commits the file. Every text taken from a contact passes
 * through xhtmlText. A failed write marks the file failed and throws through throwWriteFileError.
 */
#include "HtmlExport.h"

#include "ContactsPrinter.h"

#include <ContactOps.h>
#include <ContactRowText.h>
#include <DataFolders.h>
#include <EntityType.h>
#include <FieldMaps.h>
#include <WholeFile.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <functional>

namespace {

// File name in the photos folder shown for every contact without a decodable photo.
const char kPlaceholder[] = "contact.png";

QString column(const pim::_Entity& row, const char* name)
{
    return pim::columnText(row, name);
}

// Items are inserted as given, so callers must have escaped them already.
QString group(const QString& caption, const QStringList& items)
{
    QString html = QStringLiteral("<div style=\"margin-bottom:20px;\">\r\n<h2 class=\"ent_group\">") + caption +
                   QStringLiteral("</h2>\r\n<ul class=\"ent_list\">\r\n");
    for (const QString& item : items)
        html += QStringLiteral("<li>") + item + QStringLiteral("</li>\r\n");
    return html + QStringLiteral("</ul>\r\n</div>\r\n");
}

// Each row's text is escaped. FROM skips rows that are shown elsewhere.
QStringList rowItems(const QList<pim::_Entity>& rows, const std::function<QString(const pim::_Entity&)>& text,
                     qsizetype from = 0)
{
    QStringList items;
    for (qsizetype i = from; i < rows.size(); ++i)
        items << xhtmlText(text(rows.at(i)));
    return items;
}

// Returns markup: the label in bold, then each escaped line, joined by <br/>.
QString addressItem(const pim::_Entity& row)
{
    const pim::_AddressText address = pim::addressRowText(row);
    QStringList lines;
    for (const QString& line : address.lines)
        lines << xhtmlText(line);
    return QStringLiteral("<b>") + xhtmlText(address.label) + QStringLiteral("</b><br/>") +
           lines.join(QStringLiteral("<br/>"));
}

} // namespace

QString xhtmlText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A complete surrogate pair is copied whole before the check below, which drops only
        // unpaired halves.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        // XML 1.0 has no place for most control characters, lone surrogates or U+FFFE/U+FFFF.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        // Only these four markup characters become entities; every other kept character is copied
        // unchanged.
        switch (u) {
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The photos folder sits beside the output file, in the same directory.
HtmlExport::HtmlExport(const QString& path)
    : m_file(path), m_photos(QFileInfo(path).absoluteDir().filePath(QStringLiteral("photos")))
{
    // A folder that cannot be made shows as the first picture that cannot be written.
    QString reason;
    (void)makeFolderPath(m_photos.path(), &reason);
}

void HtmlExport::begin()
{
    m_file.open();
    // The title is translated in the QObject context and escaped before it fills %1.
    const QString title = QCoreApplication::translate("QObject", "Dorvanquill Handset Courier");
    m_file.write(QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                                "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
                                "<head>\r\n"
                                "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
                                "<title>%1</title>\r\n"
                                "<style type=\"text/css\">\r\n"
                                ".photo{float:left;margin:5px;border:1px solid #A9A9A9;}\r\n"
                                ".ct_name{font-size:24px;font-weight:bold;font-style:italic;margin-bottom:20px;}\r\n"
                                ".ent_group{padding:0;margin:0;font-size:20px; font-weight:bold; font-style:italic}\r\n"
                                ".ent_list{margin:0; padding:0; list-style:none; font-size:18px}\r\n"
                                "</style></head>\r\n"
                                "<body style=\"background-color:#F1F5FB\">\r\n")
                     .arg(xhtmlText(title))
                     .toUtf8());

    // An existing placeholder is kept: an earlier export into this folder may still use it.
    const QString placeholder = m_photos.filePath(QLatin1String(kPlaceholder));
    if (!QFileInfo::exists(placeholder)) {
        QFile source(QStringLiteral(":res/empty_contact.png"));
        // An unreadable resource leaves the bytes empty, which counts as a failure reported with
        // the source's error text.
        const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
        QString error = source.errorString();
        if (bytes.isEmpty() || !writeWholeFile(placeholder, bytes, &error)) {
            m_file.markFailed();
            throwWriteFileError(error);
        }
    }
}

QString HtmlExport::photoLine(const pim::_Contact& contact)
{
    // The placeholder is used when there is no photo or the photo cannot be decoded.
    QString name = QLatin1String(kPlaceholder);
    const QList<pim::_Entity> photos = contact.entities.value(pim::ENTITY_PHOTO);
    if (!photos.isEmpty()) {
        const QImage image = decodeContactPhoto(photos.first().values.value(QStringLiteral("data15")).toByteArray());
        if (!image.isNull()) {
            const QString id = QString::number(contact.id);
            name = id + QStringLiteral(".jpg");
            // Names stay unique within one export: "id.jpg", then "id-2.jpg", "id-3.jpg" for later
            // contacts with the same id.
            for (int n = 2; m_photoNames.contains(name); ++n)
                name = QStringLiteral("%1-%2.jpg").arg(id).arg(n);
            m_photoNames.insert(name);
            // JPEG has no transparency: transparent parts of a PNG go on white, not black.
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            // The temporary painter ends at the end of this statement, so flat is complete before
            // encoding.
            QPainter(&flat).drawImage(0, 0, image);
            // Encoded first, so the picture file is written whole or not at all.
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            QImageWriter writer(&buffer, "JPEG");
            QString error;
            if (!writer.write(flat)) {
                m_file.markFailed();
                throwWriteFileError(writer.errorString());
            }
            if (!writeWholeFile(m_photos.filePath(name), jpeg, &error)) {
                m_file.markFailed();
                throwWriteFileError(error);
            }
        }
    }
    // The src path is relative, so the page and its photos folder must stay side by side.
    return QStringLiteral("<img class=\"photo\" src=\"photos/%1\" width=\"128\" />\r\n").arg(name);
}

void HtmlExport::exportItem(const pim::_Contact& contact)
{
    // The photo comes before the name block.
    QString html = QStringLiteral("<div style=\"margin-bottom:50px;\">\r\n") + photoLine(contact);

    QString name = xhtmlText(contact.fullName);
    const QList<pim::_Entity> nicknames = contact.entities.value(pim::ENTITY_NICKNAME);
    // The first nickname goes on its own line, in quotes, only when it is not empty.
    if (!nicknames.isEmpty() && !column(nicknames.first(), "data1").isEmpty())
        name += QStringLiteral("<br/>\"") + xhtmlText(column(nicknames.first(), "data1")) + u'"';
    const QList<pim::_Entity> organizations = contact.entities.value(pim::ENTITY_ORGANIZATION);
    if (!organizations.isEmpty()) {
        const pim::_Entity& first = organizations.first();
        // Company, then " - " and data5, then data1 on a new line, each only when not empty.
        if (!column(first, "data4").isEmpty())
            name += QStringLiteral("<br/>") + xhtmlText(column(first, "data4"));
        if (!column(first, "data5").isEmpty())
            name += QStringLiteral(" - ") + xhtmlText(column(first, "data5"));
        if (!column(first, "data1").isEmpty())
            name += QStringLiteral("<br/>") + xhtmlText(column(first, "data1"));
    }
    html += QStringLiteral("<div class=\"ct_name\">\r\n") + name +
            QStringLiteral("\r\n</div><div style=\"clear:both\"></div>\r\n");

    const auto rows = [&](int type) { return contact.entities.value(type); };
    const struct
    {
        int type;
        const char* caption;
        QString (*text)(const pim::_Entity&);
    } groups[] = {{pim::ENTITY_PHONE, "Phone:", pim::phoneRowText},
                  {pim::ENTITY_EMAIL, "E-Mail:", pim::emailRowText},
                  {pim::ENTITY_EVENT, "Date:", pim::dateRowText},
                  {pim::ENTITY_IM, "IM:", pim::imRowText},
                  {pim::ENTITY_ORGANIZATION, "Organization:", pim::organizationRowText},
                  {pim::ENTITY_RELATION, "Relationship:", pim::relationRowText},
                  {pim::ENTITY_POSTAL, "Address:", addressItem},
                  {pim::ENTITY_WEBSITE, "Website:", pim::websiteRowText},
                  {pim::ENTITY_NOTE, "Notes:", pim::noteRowText}};
    // Groups appear in the table's order; a group with no rows to show is skipped.
    for (const auto& g : groups) {
        const QList<pim::_Entity> list = rows(g.type);
        // The first organization is in the name block already.
        const qsizetype from = g.type == pim::ENTITY_ORGANIZATION ? 1 : 0;
        if (list.size() <= from)
            continue;
        QStringList items;
        // Address rows go through addressItem directly: it returns markup that rowItems would
        // escape a second time.
        if (g.type == pim::ENTITY_POSTAL) {
            for (const pim::_Entity& row : list)
                items << addressItem(row);
        } else {
            items = rowItems(list, g.text, from);
        }
        html += group(QLatin1String(g.caption), items);
    }
    html += QStringLiteral("</div>\r\n");
    m_file.write(html.toUtf8());
}

void HtmlExport::end()
{
    // The footer is written only while the file is still writable; commit runs in either case.
    if (m_file.isWritable())
        m_file.write(QByteArrayLiteral("</body></html>"));
    m_file.commit();
}
