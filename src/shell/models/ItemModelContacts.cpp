/*
 * Shows contacts as a flat list sorted by full name, with name, phone, e-mail and address texts
 * and an 18-pixel picture per row. setContacts rebuilds the rows and empties the picture cache.
 * data builds a node's texts and picture on first request and keeps them in the node. A picture
 * comes from the first photo row's data15 bytes or, for photos left in the store, from the photo
 * reader through readPictures, which fills a run of rows in one call; pictureOf decodes each
 * distinct byte string once.
 */
#include "ItemModelContacts.h"
#include "ContactOps.h"
#include "EntityType.h"
#include "ModelCells.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <algorithm>

namespace {

const pim::_Entity* firstRow(const pim::_Contact& c, int type)
{
    // Null when the contact has no rows of the type, or an empty list for it; otherwise the
    // pointer is into the contact's own list.
    const auto it = c.entities.constFind(type);
    return it == c.entities.constEnd() || it->isEmpty() ? nullptr : &it->first();
}

// Data1 of the first phone row labelled Mobile, else of the first phone row.
QString phoneText(const pim::_Contact& c)
{
    static const int mobile = 2;
    const QList<pim::_Entity> phones = c.entities.value(pim::ENTITY_PHONE);
    for (const pim::_Entity& phone : phones)
        if (phone.values.value(QStringLiteral("data2")).toInt() == mobile)
            return phone.values.value(QStringLiteral("data1")).toString();
    return phones.isEmpty() ? QString() : phones.first().values.value(QStringLiteral("data1")).toString();
}

QString firstData1(const pim::_Contact& c, int type)
{
    const pim::_Entity* row = firstRow(c, type);
    return row ? row->values.value(QStringLiteral("data1")).toString() : QString();
}

// Decodes straight to the small size, which a JPEG does cheaply; past Qt's allocation limit the
// reader fails and gives a null image.
QImage decodeAt18(const QByteArray& bytes, const char* format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0)
        reader.setScaledSize(QSize(18, qMax(1, qRound(size.height() * 18.0 / size.width()))));
    return reader.read();
}

} // namespace

ItemModelContacts::_ContactsItemNode::_ContactsItemNode(const pim::_Contact& record)
    : _ItemNode(0, QString(), nullptr), contact(record)
{
}

ItemModelContacts::ItemModelContacts(QObject* parent) : AbsTreeItemModel(parent) {}

bool ItemModelContacts::contactLessThan(const pim::_Contact& a, const pim::_Contact& b)
{
    return QString::compare(a.fullName, b.fullName) < 0;
}

void ItemModelContacts::setContacts(QList<pim::_Contact> list)
{
    std::stable_sort(list.begin(), list.end(), contactLessThan);
    contacts = list;
    m_pictures.clear();
    resetRoots(modelcells::nodesFor<_ContactsItemNode>(contacts));
}

ItemModelContacts::_ContactsItemNode* ItemModelContacts::addContact(const pim::_Contact& record)
{
    auto* node = new _ContactsItemNode(record);
    appendNode(node);
    return node;
}

int ItemModelContacts::columnCount(const QModelIndex&) const
{
    return 4;
}

QImage ItemModelContacts::picture18(const pim::_Contact& contact)
{
    const pim::_Entity* photo = firstRow(contact, pim::ENTITY_PHOTO);
    return picture18(photo ? photo->values.value(QStringLiteral("data15")).toByteArray() : QByteArray());
}

QImage ItemModelContacts::picture18(const QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        // Each decoder only where its signature stands: the other would fail, and warn.
        QImage image;
        if (bytes.startsWith("\xFF\xD8"))
            image = decodeAt18(bytes, "jpeg");
        if (image.isNull() && bytes.startsWith("\x89PNG"))
            image = decodeAt18(bytes, "png");
        if (!image.isNull())
            return image.width() == 18 ? image : image.scaledToWidth(18, Qt::FastTransformation);
    }
    return modelcells::emptyContact18();
}

void ItemModelContacts::readPictures(int row) const
{
    if (!m_photoReader)
        return;
    QList<_ContactsItemNode*> unread;
    QList<qint64> ids;
    const QList<_ItemNode*>& rows = rootNodes();
    // From the asked row down, at most PhotoReadRows rows: row 10 of 300 covers rows 10 to 73.
    for (int r = row; r < rows.size() && r < row + PhotoReadRows; ++r) {
        auto* node = static_cast<_ContactsItemNode*>(rows.at(r));
        const pim::_Entity* photo = firstRow(node->contact, pim::ENTITY_PHOTO);
        // Only rows still without a picture whose photo waits in the store. The asked row itself
        // always qualifies, since data calls this only in that case.
        if (node->picture.isNull() && photo && pim::photoBytesLeftInStore(*photo)) {
            unread.append(node);
            ids.append(photo->id);
        }
    }
    const std::optional<QHash<qint64, QByteArray>> bytes = m_photoReader(ids);
    // Returning leaves every collected picture null, which makes data call readPictures again on
    // the next request.
    if (!bytes)
        return;
    for (qsizetype i = 0; i < unread.size(); ++i)
        unread.at(i)->picture = pictureOf(bytes->value(ids.at(i)));
}

QImage ItemModelContacts::pictureOf(const QByteArray& bytes) const
{
    if (bytes.isEmpty())
        return picture18(bytes);
    // A cryptographic digest, so two different photos never share a picture.
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
    auto it = m_pictures.find(key);
    if (it == m_pictures.end())
        it = m_pictures.insert(key, picture18(bytes));
    return *it;
}

QVariant ItemModelContacts::data(const QModelIndex& index, int role) const
{
    const auto* node = static_cast<const _ContactsItemNode*>(nodeOf(index));
    if (!node)
        return {};
    const pim::_Contact& c = node->contact;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // Built once per node; a column past the fourth reads as an empty string.
        if (node->texts.isEmpty())
            node->texts = {c.fullName, phoneText(c), firstData1(c, pim::ENTITY_EMAIL),
                           firstData1(c, pim::ENTITY_POSTAL)};
        const QString text = node->texts.value(index.column());
        // An empty text answers an invalid variant, so the cell shows nothing.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::DecorationRole:
        if (index.column() != 0)
            return {};
        if (node->picture.isNull()) {
            const pim::_Entity* photo = firstRow(c, pim::ENTITY_PHOTO);
            // A photo in the store goes through the reader, which may also fill the rows below;
            // otherwise the bytes held in data15, if any, are decoded here.
            if (photo && pim::photoBytesLeftInStore(*photo))
                readPictures(index.row());
            else
                node->picture =
                    pictureOf(photo ? photo->values.value(QStringLiteral("data15")).toByteArray() : QByteArray());
        }
        // Still null only when the reader is missing or could not answer this time.
        return node->picture.isNull() ? modelcells::emptyContact18() : node->picture;
    case Qt::BackgroundRole:
        return modelcells::greyEvenRows(index.row());
    case Qt::SizeHintRole:
        return modelcells::rowHeight(25);
    default:
        return {};
    }
}

QVariant ItemModelContacts::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList headers{QStringLiteral("Name"), QStringLiteral("Phone"), QStringLiteral("E-Mail"),
                                     QStringLiteral("Address")};
    return modelcells::horizontalHeader(headers, section, orientation, role);
}
