#pragma once

#include "Contact.h"

#include <QScrollArea>

class AddrEntitiesEditor;
class DateEntitiesEditor;
class GenericEntitiesEditor;
class IMEntitiesEditor;
class QLabel;
class QLineEdit;
class QTextEdit;
class QVBoxLayout;

// The scrollable form of the contact edit dialog: photo, structured name, nickname, organization,
// the seven entity editors and the notes. Every field group keeps the id and source id of the
// data row it was filled from; the editor writes nothing itself, the dialog reads the rows back.
// A photo that decodes neither as JPEG nor as PNG is kept as stored and shows the placeholder.
// GUI thread only.
class ContactEditor : public QScrollArea
{
    Q_OBJECT
public:
    struct _NameFields
    {
        qint64 id = 0;
        QString srcId;
        QLineEdit* firstName = nullptr;
        QLineEdit* lastName = nullptr;
        QLineEdit* prefix = nullptr;
        QLineEdit* middleName = nullptr;
        QLineEdit* suffix = nullptr;
        pim::_Entity toEntity() const;
        void load(const pim::_Entity& row);
    };
    struct _PhotoFields
    {
        qint64 id = 0;
        QString srcId;
        QLabel* photo = nullptr;
        QByteArray bytes;
        pim::_Entity toEntity() const;
        void load(const pim::_Entity& row);
    };
    struct _NicknameFields
    {
        qint64 id = 0;
        QString srcId;
        QLineEdit* nickname = nullptr;
        pim::_Entity toEntity() const;
        void load(const pim::_Entity& row);
    };
    struct _OrganizationFields
    {
        qint64 id = 0;
        QString srcId;
        QLineEdit* jobTitle = nullptr;
        QLineEdit* department = nullptr;
        QLineEdit* company = nullptr;
        pim::_Entity toEntity() const;
        void load(const pim::_Entity& row);
    };
    struct _NoteFields
    {
        qint64 id = 0;
        QString srcId;
        QTextEdit* notes = nullptr;
        pim::_Entity toEntity() const;
        void load(const pim::_Entity& row);
    };

    explicit ContactEditor(QWidget* parent = nullptr);

    void setContact(const pim::_Contact& contact);
    void setPhoto(const QByteArray& bytes);
    void clearPhoto();

    _NameFields nameFields;
    _PhotoFields photoFields;
    _NicknameFields nicknameFields;
    _OrganizationFields organizationFields;
    _NoteFields noteFields;
    GenericEntitiesEditor* phoneEditor = nullptr;
    GenericEntitiesEditor* emailEditor = nullptr;
    DateEntitiesEditor* dateEditor = nullptr;
    IMEntitiesEditor* imEditor = nullptr;
    GenericEntitiesEditor* relationEditor = nullptr;
    AddrEntitiesEditor* addressEditor = nullptr;
    GenericEntitiesEditor* websiteEditor = nullptr;

public slots:
    void resetPhoto(const QString& link);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content;
    QWidget* m_topBox;
    QLabel* m_deletePhoto;
    QVBoxLayout* m_layout;
};
