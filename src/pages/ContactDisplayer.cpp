/*
 * Builds the read-only contact card. showContact assembles a whole new content widget, with a
 * photo-and-name header and one section per kind of data row, then swaps it in through setContent,
 * which detaches the old content and schedules it for deletion. addSection appends to the layout
 * of the content being built, so it does nothing before a card is built or after resetContent
 * clears that layout. Row text is HTML-escaped before it is shown as rich text. The event filter
 * on the photo label turns a left click into a save of the stored photo bytes.
 */
#include "ContactDisplayer.h"

#include "ContactOps.h"
#include "ContactRowText.h"
#include "ContactsPrinter.h"
#include "DataFolders.h"
#include "EntityType.h"
#include "FieldMaps.h"
#include "FileDialogs.h"
#include "MessageBoxes.h"
#include "WholeFile.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
// Marks the photo label so eventFilter can recognise it by accessible name rather than by pointer,
// because every showContact builds a new label.
const QString kPhotoName = QStringLiteral("imgPhoto");

// A plain-text renderer made safe for a rich-text label.
ContactDisplayer::RowRenderer escaped(QString (*plain)(const pim::_Entity&))
{
    // Escapes first and then turns newlines into line breaks, so markup in a value shows literally
    // while its line breaks survive; for example "a<b\nc" becomes "a&lt;b<br/>c".
    return [plain](const pim::_Entity& row) { return plain(row).toHtmlEscaped().replace(QLatin1Char('\n'), "<br/>"); };
}

// Puts the label in bold on the first line and escapes each address line on its own before joining
// them with line breaks.
QString addressHtml(const pim::_Entity& row)
{
    const pim::_AddressText address = pim::addressRowText(row);
    QStringList lines;
    for (const QString& line : address.lines)
        lines << line.toHtmlEscaped();
    return QStringLiteral("<b>%1</b><br/>%2").arg(address.label.toHtmlEscaped(), lines.join(QStringLiteral("<br/>")));
}

// Reads the column from the first row of the given type only, and gives an empty string when the
// contact has no row of that type.
QString first(const pim::_Contact& contact, int type, const char* column)
{
    const QList<pim::_Entity> rows = contact.entities.value(type);
    return rows.isEmpty() ? QString() : pim::columnText(rows.first(), column);
}
} // namespace

ContactDisplayer::ContactDisplayer(QWidget* parent) : QScrollArea(parent)
{
    // The content takes the card's width, and its height for that width. Rows wrap between words;
    // a value with no place to break (a long number, address or link) widens the content to its
    // own width, and the card then scrolls sideways, so it can be read whole.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resetContent();
}

// The empty widget replaces any card, and a null m_layout makes addSection a no-op until the next
// showContact.
void ContactDisplayer::resetContent()
{
    setContent(new QWidget(this));
    m_layout = nullptr;
}

// takeWidget detaches the old content before the new one is set, and deleteLater defers the old
// content's deletion to the event loop.
void ContactDisplayer::setContent(QWidget* content)
{
    if (QWidget* old = takeWidget())
        old->deleteLater();
    m_content = content;
    setWidget(m_content);
}

// Example: full name "Ann Lee", nickname "Annie", title "CTO", department "R&D", company "Acme"
// gives "Ann Lee\n\"Annie\"\nCTO - R&D\nAcme". A department without a title is appended as " -
// R&D" to the line before it.
QString ContactDisplayer::nameBlock(const pim::_Contact& contact)
{
    QString text = contact.fullName;
    const QString nickname = first(contact, pim::ENTITY_NICKNAME, "data1");
    if (!nickname.isEmpty())
        text += QStringLiteral("\n\"%1\"").arg(nickname);
    if (!contact.entities.value(pim::ENTITY_ORGANIZATION).isEmpty()) {
        const QString title = first(contact, pim::ENTITY_ORGANIZATION, "data4");
        const QString department = first(contact, pim::ENTITY_ORGANIZATION, "data5");
        const QString company = first(contact, pim::ENTITY_ORGANIZATION, "data1");
        if (!title.isEmpty())
            text += QLatin1Char('\n') + title;
        if (!department.isEmpty())
            text += QStringLiteral(" - ") + department;
        if (!company.isEmpty())
            text += QLatin1Char('\n') + company;
    }
    return text;
}

void ContactDisplayer::showContact(const pim::_Contact& contact)
{
    // Kept so that savePhoto reads the bytes of the card now on screen.
    m_contact = contact;
    // Built whole before it replaces the old content, so every label shows with it.
    m_content = new QWidget(this);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(15, 0, 15, 15);

    auto* header = new QWidget(m_content);
    auto* headerLayout = new QHBoxLayout(header);
    auto* photo = new QLabel(header);
    photo->setAccessibleName(kPhotoName);
    photo->setFixedSize(128, 128);
    photo->setStyleSheet(QStringLiteral("border:1px solid #A9A9A9;"));
    const QList<pim::_Entity> photos = contact.entities.value(pim::ENTITY_PHOTO);
    // The first photo row's data15 bytes are decoded; the image is null when there is no photo row
    // or the bytes do not decode.
    const QImage picture =
        photos.isEmpty() ? QImage()
                         : decodeContactPhoto(photos.first().values.value(QStringLiteral("data15")).toByteArray());
    if (!picture.isNull()) {
        // Only a decodable photo gets the click filter and the hand cursor; the placeholder image
        // cannot be clicked.
        photo->setPixmap(QPixmap::fromImage(picture.scaledToWidth(128, Qt::FastTransformation)));
        photo->installEventFilter(this);
        photo->setCursor(Qt::PointingHandCursor);
    } else {
        photo->setPixmap(QPixmap(QStringLiteral(":res/empty_contact.png")));
    }
    auto* name = new QLabel(nameBlock(contact), header);
    name->setObjectName(QStringLiteral("lbName"));
    // Plain text, so markup in the name, nickname or organization values is shown as typed.
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name->setStyleSheet(QStringLiteral("font-size:21px;font-weight:bold;font-style:italic"));
    headerLayout->addWidget(photo, 0, Qt::AlignTop);
    headerLayout->addWidget(name, 0, Qt::AlignTop);
    m_layout->addWidget(header, 0, Qt::AlignTop);

    const QMap<int, QList<pim::_Entity>>& rows = contact.entities;
    addSection(tr("Phone:"), rows.value(pim::ENTITY_PHONE), escaped(pim::phoneRowText));
    addSection(tr("E-Mail:"), rows.value(pim::ENTITY_EMAIL), escaped(pim::emailRowText));
    addSection(tr("Date:"), rows.value(pim::ENTITY_EVENT), escaped(pim::dateRowText));
    addSection(tr("IM:"), rows.value(pim::ENTITY_IM), escaped(pim::imRowText));
    // The name block shows the first organization; the section lists the others.
    addSection(tr("Organization:"), rows.value(pim::ENTITY_ORGANIZATION).mid(1), escaped(pim::organizationRowText));
    addSection(tr("Relationship:"), rows.value(pim::ENTITY_RELATION), escaped(pim::relationRowText));
    addSection(tr("Address:"), rows.value(pim::ENTITY_POSTAL), addressHtml);
    addSection(tr("Website:"), rows.value(pim::ENTITY_WEBSITE), escaped(pim::websiteRowText));
    addSection(tr("Notes:"), rows.value(pim::ENTITY_NOTE), escaped(pim::noteRowText));
    // A card shorter than the pane keeps its rows together at the top.
    m_layout->addStretch();

    setContent(m_content);
}

void ContactDisplayer::addSection(const QString& caption, const QList<pim::_Entity>& rows, const RowRenderer& renderer)
{
    // Skips kinds with no rows, and calls made while no card is being built.
    if (rows.isEmpty() || !m_layout)
        return;
    auto* section = new QWidget(m_content);
    section->setStyleSheet(QStringLiteral("font-size:16px;"));
    auto* layout = new QVBoxLayout(section);
    auto* title = new QLabel(caption, section);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size:18px;font-style:italic;font-weight:bold;"));
    layout->addWidget(title, 0, Qt::AlignTop);
    for (const pim::_Entity& row : rows) {
        auto* label = new QLabel(renderer(row), section);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label, 0, Qt::AlignTop);
    }
    m_layout->addWidget(section, 0, Qt::AlignTop);
}

bool ContactDisplayer::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    // Only presses on the photo label are handled here. Every button press on it is consumed, but
    // only the left button saves.
    if (label && label->accessibleName() == kPhotoName && event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            savePhoto();
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void ContactDisplayer::savePhoto()
{
    const QList<pim::_Entity> photos = m_contact.entities.value(pim::ENTITY_PHOTO);
    if (photos.isEmpty())
        return;
    // The name comes from data: made safe, so it cannot name another folder.
    QString name = sanitizeFileName(m_contact.fullName);
    // A name that sanitizes to nothing or to a dot name falls back to "photo", so an empty full
    // name suggests "photo.jpg" in the home folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("photo");
    const QString path = filedialogs::getSaveFileName(nullptr, QString(),
                                                      QDir::home().filePath(name + QStringLiteral(".jpg")), QString());
    if (path.isEmpty())
        return;
    // The raw stored bytes are written unchanged, not the scaled image shown on the card.
    const QByteArray bytes = photos.first().values.value(QStringLiteral("data15")).toByteArray();
    QString error;
    // The error text from the write is converted to HTML for the warning box.
    if (!writeWholeFile(path, bytes, &error, CopySync::PerFile))
        showWarningMessage(plainTextToHtml(error));
}
