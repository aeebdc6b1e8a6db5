#pragma once

#include "AbsTreeItemModel.h"
#include "Contact.h"

#include <QHash>
#include <QImage>
#include <QStringList>

#include <functional>
#include <optional>

// The contacts page's flat list of contacts, four columns (name, phone, e-mail, address). Each
// node holds its own copy of the contact and, once asked, its 18-pixel picture. A contact may
// come with its photo's bytes left in its store (pim::photoBytesLeftInStore): the picture then
// asks the photo reader for them, together with those of the rows below it still to be read
// (the rows a view paints next), in one call. Equal photo bytes are decoded once. GUI thread
// only.
class ItemModelContacts : public AbsTreeItemModel
{
    Q_OBJECT
public:
    // The bytes of photo rows left in the store, by row id (a missing id reads as no bytes);
    // nullopt when they cannot be read now (the rows show the empty-contact picture and ask again
    // at their next request).
    using PhotoReader = std::function<std::optional<QHash<qint64, QByteArray>>(const QList<qint64>& photoRowIds)>;
    // How many rows, from the one asked for down, one call to the photo reader covers.
    static constexpr int PhotoReadRows = 64;

    class _ContactsItemNode : public _ItemNode
    {
    public:
        explicit _ContactsItemNode(const pim::_Contact& record);
        pim::_Contact contact;
        // Made on the first request and kept; the contact does not change in a node.
        mutable QImage picture;
        mutable QStringList texts; // the four column texts
    };

    explicit ItemModelContacts(QObject* parent = nullptr);

    void setPhotoReader(PhotoReader reader) { m_photoReader = std::move(reader); }

    // Replaces every row inside one reset, ordered by full name (QString::compare, ordinal and
    // case-sensitive; equal names keep their order), and keeps the sorted list as contacts.
    void setContacts(QList<pim::_Contact> list);
    // Appends one announced row at the end, unsorted; contacts stays as it was.
    _ContactsItemNode* addContact(const pim::_Contact& record);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static bool contactLessThan(const pim::_Contact& a, const pim::_Contact& b);
    // The picture of the first photo row decoded as JPEG, else PNG, at a width of 18 pixels; the
    // empty-contact picture when there is none or neither decodes.
    static QImage picture18(const pim::_Contact& contact);
    static QImage picture18(const QByteArray& bytes);

    QList<pim::_Contact> contacts;

private:
    // Makes the picture of a row whose photo is left in the store, and of the rows below it
    // within PhotoReadRows still waiting for theirs.
    void readPictures(int row) const;
    QImage pictureOf(const QByteArray& bytes) const;

    PhotoReader m_photoReader;
    // The pictures made so far, by a digest of their bytes; emptied with the rows.
    mutable QHash<QByteArray, QImage> m_pictures;
};
