#pragma once

#include <Contact.h>

#include <QFont>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPainter>

class QPrinter;

// The painting state of one run over a printer: content rectangle, card layout, cards placed.
// Construction begins painting; end() (or destruction) ends it. Not shared between threads.
struct PageGeometry
{
    // Card columns and rows for a content width: gaps of width/41 and width*45/570, two cards a
    // row, each 16:10.
    struct Layout
    {
        int columnGap;
        int rowGap;
        int cardWidth;
        int cardHeight;
    };
    static Layout layoutFor(int contentWidth);

    explicit PageGeometry(QPrinter* printer);
    ~PageGeometry();
    PageGeometry(const PageGeometry&) = delete;
    PageGeometry& operator=(const PageGeometry&) = delete;

    // Ends painting; false when painting never began or the printer could not finish.
    [[nodiscard]] bool end();
    bool isActive() const { return painter.isActive(); }

    QPrinter* printer;
    QPainter painter;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int cardCount = 0;
    int columnGap = 0;
    int rowGap = 0;
    int cardWidth = 0;
    int cardHeight = 0;
    int currentY = 0;
    bool failed = false; // a new page could not be started
};

// Sizes inside one card, derived from its width on every call.
struct CardSizes
{
    int border;
    int inset;
    int spacing;
    int fontSize;
    int photoSide;
    static CardSizes forWidth(int cardWidth);
};

// One line of text on a card.
struct CardLine
{
    enum Kind { Name, Header, SameLine, Wrapped };
    Kind kind;
    QString header;
    QString value;
};

// Contact cards, eight to a page in two columns: a grey frame, the photo (or a placeholder) on
// the left, then name, organization, birthday, up to four phones by rank, the first e-mail and
// the first address. Cards are painted as pictures (QImage, so worker threads may paint them) in
// the one known font "DejaVu Sans". The print preview and the PDF export both paint through here.
class ContactsPrinter : public QObject
{
    Q_OBJECT
public:
    explicit ContactsPrinter(QObject* parent = nullptr);

    void setContacts(const QList<pim::_Contact>& contacts) { m_contacts = contacts; }
    const QList<pim::_Contact>& contacts() const { return m_contacts; }

    // Places one contact's card at the next free place, starting a new page after every eighth.
    static void paintPages(PageGeometry& page, const pim::_Contact& contact);
    static QImage paintContact(int width, int height, const pim::_Contact& contact);
    // The lines a card shows, in order.
    static QList<CardLine> cardLines(const pim::_Contact& contact);
    // The picture a card shows: the first photo if it is JPEG or PNG, else the placeholder.
    static QImage cardPhoto(const pim::_Contact& contact);
    static QFont cardFont();

public slots:
    // Paints every contact, a fresh run over PRINTER each time the preview asks.
    void onPaintRequested(QPrinter* printer);

private:
    QList<pim::_Contact> m_contacts;
};

// Draws a bold italic HEADER at (x, y) and, when VALUE is not empty, the value in the normal
// style beside it: on the same line, or wrapped within WIDTH. Returns the height used. FONT keeps
// the last weight and style set.
int drawHeaderText(QPainter& painter, QFont& font, int x, int y, int width, const QString& header, const QString& value,
                   bool sameLine);
