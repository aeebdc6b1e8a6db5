/*
 * Provides the editable contact form. Small field groups (name, photo, nickname, organization,
 * notes) each load one stored row, remember its id and srcId, and rebuild a row from their widgets
 * with toEntity. List editors take the repeated kinds, such as phones, dates and addresses.
 * setContact fills the form from a contact and uses only the first row of each single-row kind.
 * Clicking the photo label picks an image file, rescales it and keeps it as JPEG bytes; the Delete
 * Photo link clears those bytes.
 */
#include "ContactEditor.h"

#include "AddrEntitiesEditor.h"
#include "ContactLabels.h"
#include "ContactOps.h"
#include "ContactsPrinter.h"
#include "DateEntitiesEditor.h"
#include "EntityType.h"
#include "FieldMaps.h"
#include "FileDialogs.h"
#include "GenericEntitiesEditor.h"
#include "IMEntitiesEditor.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// Accessible name by which eventFilter tells the photo label apart from other watched objects.
const QString kPhotoName = QStringLiteral("lbPhoto");

// Trimmed, so a field holding only spaces is stored as an empty value.
QString text(const QLineEdit* edit)
{
    return edit->text().trimmed();
}

// Carries the loaded row's id and srcId, so the row built by toEntity stays tied to the stored row
// it came from.
pim::_Entity keyed(qint64 id, const QString& srcId)
{
    return pim::_Entity(id, srcId);
}
} // namespace

// data1 is inserted last because pim::fullName reads the parts already put in the row, so the full
// name follows the trimmed parts.
pim::_Entity ContactEditor::_NameFields::toEntity() const
{
    pim::_Entity row = keyed(id, srcId);
    row.values.insert(QStringLiteral("data5"), text(prefix));
    row.values.insert(QStringLiteral("data2"), text(firstName));
    row.values.insert(QStringLiteral("data4"), text(middleName));
    row.values.insert(QStringLiteral("data3"), text(lastName));
    row.values.insert(QStringLiteral("data6"), text(suffix));
    row.values.insert(QStringLiteral("data1"), pim::fullName(row));
    return row;
}

// data1 is not read back, because toEntity recomputes it from the parts.
void ContactEditor::_NameFields::load(const pim::_Entity& row)
{
    id = row.id;
    srcId = row.srcId;
    prefix->setText(pim::columnText(row, "data5"));
    firstName->setText(pim::columnText(row, "data2"));
    middleName->setText(pim::columnText(row, "data4"));
    lastName->setText(pim::columnText(row, "data3"));
    suffix->setText(pim::columnText(row, "data6"));
}

// data4 is derived from the current bytes, so it follows any new photo. After a delete the row
// still carries the empty bytes and their digest.
pim::_Entity ContactEditor::_PhotoFields::toEntity() const
{
    pim::_Entity row = keyed(id, srcId);
    row.values.insert(QStringLiteral("data15"), bytes);
    row.values.insert(QStringLiteral("data4"), pim::md5Base64(bytes));
    return row;
}

// Only the keys are taken here; setContact passes the bytes through setPhoto.
void ContactEditor::_PhotoFields::load(const pim::_Entity& row)
{
    id = row.id;
    srcId = row.srcId;
}

pim::_Entity ContactEditor::_NicknameFields::toEntity() const
{
    pim::_Entity row = keyed(id, srcId);
    // data2 is always written as 1, whatever the loaded row held.
    row.values.insert(QStringLiteral("data2"), 1);
    row.values.insert(QStringLiteral("data1"), text(nickname));
    return row;
}

void ContactEditor::_NicknameFields::load(const pim::_Entity& row)
{
    id = row.id;
    srcId = row.srcId;
    nickname->setText(pim::columnText(row, "data1"));
}

pim::_Entity ContactEditor::_OrganizationFields::toEntity() const
{
    pim::_Entity row = keyed(id, srcId);
    row.values.insert(QStringLiteral("data4"), text(jobTitle));
    row.values.insert(QStringLiteral("data5"), text(department));
    row.values.insert(QStringLiteral("data1"), text(company));
    return row;
}

void ContactEditor::_OrganizationFields::load(const pim::_Entity& row)
{
    id = row.id;
    srcId = row.srcId;
    jobTitle->setText(pim::columnText(row, "data4"));
    department->setText(pim::columnText(row, "data5"));
    company->setText(pim::columnText(row, "data1"));
}

pim::_Entity ContactEditor::_NoteFields::toEntity() const
{
    pim::_Entity row = keyed(id, srcId);
    // Notes are saved as trimmed plain text; rich text is never accepted by the widget.
    row.values.insert(QStringLiteral("data1"), notes->toPlainText().trimmed());
    return row;
}

void ContactEditor::_NoteFields::load(const pim::_Entity& row)
{
    id = row.id;
    srcId = row.srcId;
    notes->setPlainText(pim::columnText(row, "data1"));
}

ContactEditor::ContactEditor(QWidget* parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(this);
    // A window brush with zero alpha makes both the scroll area and its content show what lies
    // behind them.
    QPalette transparent = palette();
    transparent.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(0, 255, 0, 0)));
    m_content->setPalette(transparent);
    setPalette(transparent);
    m_layout = new QVBoxLayout(m_content);
    // The content takes its layout's size hint; resizeEvent widens the top box to follow the
    // viewport, and horizontal scrolling is off.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_layout->setContentsMargins(20, 10, 20, 10);
    m_layout->setSpacing(3);

    m_topBox = new QWidget(m_content);
    auto* top = new QHBoxLayout(m_topBox);
    top->setContentsMargins(0, 0, 0, 0);
    auto* photoColumn = new QWidget(m_topBox);
    auto* photoLayout = new QVBoxLayout(photoColumn);
    photoLayout->setContentsMargins(0, 0, 0, 0);
    photoFields.photo = new QLabel(photoColumn);
    photoFields.photo->setAccessibleName(kPhotoName);
    photoFields.photo->setFixedSize(64, 64);
    photoFields.photo->setCursor(Qt::PointingHandCursor);
    photoFields.photo->installEventFilter(this);
    m_deletePhoto = new QLabel(tr("<a href=\"#\">Delete Photo</a>"), photoColumn);
    m_deletePhoto->setObjectName(QStringLiteral("lbDeletePhoto"));
    connect(m_deletePhoto, &QLabel::linkActivated, this, &ContactEditor::resetPhoto);
    // Sets the placeholder image and hides the link; this needs m_deletePhoto to exist already, so
    // it comes after the link is created.
    clearPhoto();
    photoLayout->addWidget(photoFields.photo, 0, Qt::AlignLeft | Qt::AlignTop);
    photoLayout->addWidget(m_deletePhoto, 0, Qt::AlignHCenter);
    top->addWidget(photoColumn, 0, Qt::AlignLeft | Qt::AlignTop);

    auto* nameColumn = new QWidget(m_topBox);
    auto* nameLayout = new QVBoxLayout(nameColumn);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    // Each call appends a line edit with a translated placeholder, so the call order below is the
    // order of the fields on the form.
    auto field = [&](const char* placeholder) {
        auto* edit = new QLineEdit(nameColumn);
        edit->setPlaceholderText(tr(placeholder));
        nameLayout->addWidget(edit);
        return edit;
    };
    nameFields.prefix = field("Prefix");
    nameFields.firstName = field("First Name");
    nameFields.middleName = field("Middle Name");
    nameFields.lastName = field("Last Name");
    nameFields.suffix = field("Suffix");
    nicknameFields.nickname = field("Nickname");
    organizationFields.jobTitle = field("Job Title");
    organizationFields.department = field("Department");
    organizationFields.company = field("Company");
    top->addWidget(nameColumn);
    m_layout->addWidget(m_topBox);

    phoneEditor = new GenericEntitiesEditor(tr("Phone:"), tr("Phone Number"), pim::phoneTypeLabels(), 2, m_content);
    emailEditor = new GenericEntitiesEditor(tr("E-Mail:"), tr("E-Mail Address"), pim::emailTypeLabels(), 1, m_content);
    dateEditor = new DateEntitiesEditor(tr("Date (year-month-day):"), pim::eventTypeLabels(), 3, m_content);
    imEditor = new IMEntitiesEditor(tr("IM:"), 1, 0, m_content);
    relationEditor = new GenericEntitiesEditor(tr("Relationshp:"), tr("Name"), pim::relationTypeLabels(), 1, m_content);
    addressEditor = new AddrEntitiesEditor(tr("Address:"), 1, m_content);
    websiteEditor = new GenericEntitiesEditor(tr("Url:"), tr("Url"), pim::websiteTypeLabels(), 1, m_content);
    // The list editors are stacked below the top box in this order.
    for (QWidget* editor : std::initializer_list<QWidget*>{phoneEditor, emailEditor, dateEditor, imEditor,
                                                           relationEditor, addressEditor, websiteEditor})
        m_layout->addWidget(editor, 0, Qt::AlignTop);

    auto* notesRow = new QWidget(m_content);
    auto* notesLayout = new QHBoxLayout(notesRow);
    notesLayout->setContentsMargins(0, 6, 0, 0);
    // Keeps the notes row between its minimum and maximum size; the text box is capped at 80
    // pixels high.
    notesLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto* notesLabel = new QLabel(tr("Notes:"), notesRow);
    notesLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    noteFields.notes = new QTextEdit(notesRow);
    noteFields.notes->setAcceptRichText(false);
    noteFields.notes->setMaximumHeight(80);
    notesLayout->addWidget(notesLabel, 0, Qt::AlignTop);
    notesLayout->addWidget(noteFields.notes, 0, Qt::AlignTop);
    m_layout->addWidget(notesRow, 0, Qt::AlignTop);
    setWidget(m_content);
}

// Nothing is cleared first: list editors get rows appended, and a field group whose kind is absent
// keeps what it held.
void ContactEditor::setContact(const pim::_Contact& contact)
{
    auto firstOf = [&](int type, auto& fields) {
        const QList<pim::_Entity> rows = contact.entities.value(type);
        if (!rows.isEmpty())
            fields.load(rows.first());
    };
    const QList<pim::_Entity> photos = contact.entities.value(pim::ENTITY_PHOTO);
    // load takes only the photo row's keys, and setPhoto then takes its data15 bytes.
    if (!photos.isEmpty()) {
        photoFields.load(photos.first());
        setPhoto(photos.first().values.value(QStringLiteral("data15")).toByteArray());
    }
    firstOf(pim::ENTITY_NAME, nameFields);
    firstOf(pim::ENTITY_NICKNAME, nicknameFields);
    firstOf(pim::ENTITY_ORGANIZATION, organizationFields);
    // Each row passes its type code from data2, its custom label from data3 and its value from
    // data1 to the editor.
    auto generic = [&](int type, GenericEntitiesEditor* editor) {
        for (const pim::_Entity& row : contact.entities.value(type))
            editor->addEntity(row.id, row.srcId, pim::fieldCode(row.values.value(QStringLiteral("data2"))),
                              pim::columnText(row, "data3"), pim::columnText(row, "data1"));
    };
    generic(pim::ENTITY_PHONE, phoneEditor);
    generic(pim::ENTITY_EMAIL, emailEditor);
    for (const pim::_Entity& row : contact.entities.value(pim::ENTITY_EVENT)) {
        // The stored text is passed both parsed into date fields and as it stands.
        const QString stored = pim::columnText(row, "data1");
        dateEditor->addEntity(row.id, row.srcId, pim::fieldCode(row.values.value(QStringLiteral("data2"))),
                              pim::columnText(row, "data3"), pim::dateFields(stored), stored);
    }
    for (const pim::_Entity& row : contact.entities.value(pim::ENTITY_IM))
        imEditor->addEntity(row);
    generic(pim::ENTITY_RELATION, relationEditor);
    for (const pim::_Entity& row : contact.entities.value(pim::ENTITY_POSTAL))
        addressEditor->addAddressRow(row);
    generic(pim::ENTITY_WEBSITE, websiteEditor);
    firstOf(pim::ENTITY_NOTE, noteFields);
}

// The bytes are kept even when they do not decode; in that case the previous pixmap stays, but the
// delete link still shows.
void ContactEditor::setPhoto(const QByteArray& bytes)
{
    photoFields.bytes = bytes;
    // Stored bytes that show only the placeholder can still be deleted.
    m_deletePhoto->setVisible(!bytes.isEmpty());
    const QImage image = decodeContactPhoto(bytes);
    if (!image.isNull())
        photoFields.photo->setPixmap(QPixmap::fromImage(image.scaledToWidth(64, Qt::FastTransformation)));
}

// Empties the bytes, so the next photo toEntity writes an empty photo and its digest.
void ContactEditor::clearPhoto()
{
    photoFields.bytes.clear();
    m_deletePhoto->setVisible(false);
    photoFields.photo->setPixmap(
        QPixmap(QStringLiteral(":res/empty_contact.png")).scaledToWidth(64, Qt::FastTransformation));
}

// The link's href is ignored; any activation clears the photo.
void ContactEditor::resetPhoto(const QString&)
{
    clearPhoto();
}

bool ContactEditor::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    // Events other than presses on the photo label go to the base class; every press on the label
    // is consumed.
    if (!label || label->accessibleName() != kPhotoName || event->type() != QEvent::MouseButtonPress)
        return QScrollArea::eventFilter(watched, event);
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return true;
    const QString path =
        filedialogs::getOpenFileName(nullptr, QString(), QString(), QStringLiteral("Images (*.png *.jpg)"));
    if (path.isEmpty())
        return true;
    QImage image;
    // Tries the JPEG decoder first and then PNG, whatever the file's extension. A file neither can
    // read is ignored.
    if (!image.load(path, "JPEG") && !image.load(path, "PNG"))
        return true;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Scales to fit 320×320 while keeping the aspect ratio, enlarging small images too: 1000×500
    // becomes 320×160, and 100×50 also becomes 320×160. The result is re-encoded as JPEG. If the
    // save fails, the photo stays as it was.
    if (image.scaled(320, 320, Qt::KeepAspectRatio, Qt::FastTransformation).save(&buffer, "JPEG"))
        setPhoto(bytes);
    return true;
}

void ContactEditor::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Subtracting 40 matches the 20-pixel left and right content margins, so the top box fills the
    // visible width.
    m_topBox->setMinimumWidth(width() - 40);
}
