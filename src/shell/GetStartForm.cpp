/*
 * Lays out the start page as one column: a stretch, a centred row with the picture beside the
 * product and version texts, another stretch, then the translated footer at the bottom. The two
 * stretches keep the row vertically centred, and the 40-pixel spacings at both ends of the row
 * keep it off the page's edges. Each label gets an object name so it can be found by name.
 */
#include "GetStartForm.h"

#include "AppInfo.h"
#include "MessageBoxes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

GetStartForm::GetStartForm(QWidget* parent)
    : AbsMainForm(parent)
{
    setObjectName(QStringLiteral("GetStartForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("label_2"));
    picture->setTextFormat(Qt::RichText);
    picture->setText(QStringLiteral("<img src=\":main\" height=\"180\"/>"));

    // The first line already shows the product name, so a leading copy of it plus a space is
    // dropped from the title, in any letter case; "^" anchors the match to the start only.
    QString title = productTitle();
    title.remove(QRegularExpression(QStringLiteral("^dorvanquill "), QRegularExpression::CaseInsensitiveOption));
    auto* product = new QLabel(this);
    product->setObjectName(QStringLiteral("lbProduct"));
    product->setTextFormat(Qt::RichText);
    product->setText(QStringLiteral("<span style=\"font-size:16pt;\">Dorvanquill</span><br/>"
                                    "<span style=\"font-size:22pt;\">%1</span>")
                         .arg(title.toHtmlEscaped()));

    auto* version = new QLabel(this);
    version->setObjectName(QStringLiteral("lbVersion"));
    version->setTextFormat(Qt::RichText);
    version->setText(QStringLiteral("V ") + QLatin1String(appinfo::kVersion));

    auto* texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(version);
    auto* row = new QHBoxLayout;
    row->addSpacing(40);
    row->addStretch();
    row->addWidget(picture);
    row->addLayout(texts);
    row->addStretch();
    row->addSpacing(40);
    layout->addLayout(row);
    layout->addStretch();

    auto* footer = new QLabel(tr("IDS_START_FOOTER"), this);
    footer->setObjectName(QStringLiteral("label_5"));
    footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer);
}
