#pragma once

#include "Contact.h"

#include <QScrollArea>
#include <functional>

class QVBoxLayout;

// The read-only contact card of the contacts page: a header with the photo and the name block,
// then one captioned section per kind of data row. Every value is shown literally and whole: rows
// are rich text built from escaped values, the name block plain text; text wraps between words,
// and a value too wide to wrap makes the card scroll sideways. Clicking a decodable photo saves
// its bytes to a file. The card never changes the contact. GUI thread only.
class ContactDisplayer : public QScrollArea
{
    Q_OBJECT
public:
    using RowRenderer = std::function<QString(const pim::_Entity&)>;

    explicit ContactDisplayer(QWidget* parent = nullptr);

    void resetContent();
    void showContact(const pim::_Contact& contact);
    void addSection(const QString& caption, const QList<pim::_Entity>& rows, const RowRenderer& renderer);

    // The name block: full name, quoted nickname, title - department, company; plain text.
    static QString nameBlock(const pim::_Contact& contact);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void savePhoto();
    void setContent(QWidget* content);

    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    pim::_Contact m_contact;
};
