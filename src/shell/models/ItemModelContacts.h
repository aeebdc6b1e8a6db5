#pragma once

#include "AbsTreeItemModel.h"
#include "Contact.h"

#include <QImage>
#include <QStringList>

#include <functional>
#include <optional>

// The contacts page's flat list of contacts, four columns (name, phone, e-mail, address). Each
// node holds its own copy of the contact and, once asked, its 18-pixel picture. A contact may
// come with its photo's bytes left in its store (pim::photoBytesLeftInStore): the picture then
// asks the photo reader for them. GUI thread only.
class ItemModelContacts : public AbsTreeItemModel
{
    Q_OBJECT
public:
    // The bytes of a photo row left in the store; nullopt when they cannot be read now (the row
    // shows the empty-contact picture and asks again at its next request).
    using PhotoReader = std::function<std::optional<QByteArray>(const pim::_Entity& photoRow)>;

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
    PhotoReader m_photoReader;
};
