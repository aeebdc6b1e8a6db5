/*
 * Builds the frameless about box entirely in its constructor, with fixed geometry. It shows the
 * ":main" picture, the translated title, a product and version line, the home-page link, a notice
 * carrying the current year and an OK button that accepts. Once everything is placed, the link and
 * notice labels grow to their size hints, and the dialog widens by the same amount so nothing is
 * clipped. The frameless helper lives in m_movable for as long as the dialog does.
 */
#include "AboutUsForm.h"

#include "AppInfo.h"
#include "DataFolders.h"
#include "MessageBoxes.h"
#include "ShellLinks.h"
#include "WinMovable.h"

#include <QDate>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

AboutUsForm::AboutUsForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutUsForm"));
    resize(400, 194);
    // The helper returned here is kept for the dialog's lifetime and freed by the destructor.
    m_movable = makeFrameless(this);

    auto* picture = new QGraphicsView(this);
    picture->setObjectName(QStringLiteral("picApp"));
    picture->setGeometry(20, 50, 80, 80);
    picture->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    picture->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    picture->setStyleSheet(QStringLiteral("background:Transparent;border:0;"));
    auto* scene = new QGraphicsScene(picture);
    // Scaled to 64 px high inside an 80 by 80 view whose scroll bars are off, so the picture sits
    // without scrolling.
    scene->addPixmap(QPixmap(QStringLiteral(":main")).scaledToHeight(64, Qt::SmoothTransformation));
    picture->setScene(scene);

    auto* title = new QLabel(tr("IDS_ABOUT_TITLE"), this);
    title->setObjectName(QStringLiteral("lbTitle"));
    title->setGeometry(12, 8, 300, 24);

    auto* product = new QLabel(QStringLiteral("%1 v%2").arg(productTitle(), QLatin1String(appinfo::kVersion)), this);
    product->setObjectName(QStringLiteral("lbProduct"));
    // Plain text, so the product title and version are shown literally.
    product->setTextFormat(Qt::PlainText);
    product->setWordWrap(true);
    product->setGeometry(110, 50, 280, 40);

    const QString home = shelllinks::webAddress(shelllinks::homePath());
    auto* homePage = new QLabel(shelllinks::linkHtml(home, tr("IDS_ABOUT_HOME_PAGE")), this);
    homePage->setObjectName(QStringLiteral("lbHomePage"));
    // Rich text is needed for the link HTML to become a clickable anchor that emits linkActivated.
    homePage->setTextFormat(Qt::RichText);
    homePage->setGeometry(110, 92, 280, 20);
    // Through the program's one opener, so the address is exactly the one shown.
    connect(homePage, &QLabel::linkActivated, this, [](const QString& link) { shellOpen(link); });

    auto* notice = new QLabel(tr("IDS_ABOUT_COPYRIGHT_%1").arg(QDate::currentDate().year()), this);
    notice->setObjectName(QStringLiteral("lbCopyRight"));
    notice->setTextFormat(Qt::PlainText);
    notice->setGeometry(110, 116, 280, 20);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setGeometry(300, 152, 80, 28);
    // Bound to pressed rather than clicked, so the box accepts as soon as the button goes down.
    connect(ok, &QPushButton::pressed, this, &QDialog::accept);

    // The one-line texts (a translation may be longer) keep their whole width: the box widens
    // for them, the button keeping its place at the right.
    const int textsEnd = notice->geometry().right() + 1;
    int right = textsEnd;
    for (QLabel* line : {homePage, notice}) {
        // Polishing first applies any style sheet font, so the size hint measures the text as it
        // will be drawn.
        line->ensurePolished();
        line->resize(qMax(line->width(), line->sizeHint().width()), line->height());
        right = qMax(right, line->geometry().right() + 1);
    }
    // Example: the notice ends at x 389, so textsEnd is 390; a home-page hint of 330 gives right
    // 440 and widen 50, making the box 450 wide with OK moved to x 350.
    const int widen = right - textsEnd;
    if (widen > 0) {
        resize(width() + widen, height());
        ok->move(ok->x() + widen, ok->y());
    }
}

// Defined here rather than in the header so unique_ptr<WinMovable> is destroyed where WinMovable's
// header is included.
AboutUsForm::~AboutUsForm() = default;
