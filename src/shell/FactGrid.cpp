#include "FactGrid.h"

#include "ElidedLabel.h"

#include <QDir>
#include <QLabel>
#include <QTextDocument>
#include <QUrl>

namespace factgrid {

QString plainToolTip(const QString& text)
{
    // A tool tip is shown as rich text when it looks like some; such a text is escaped instead.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

QLabel* titleLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    // A long name is cut to the page's width rather than widening the window; the tool tip
    // holds all of it.
    auto* label = new ElidedLabel(text, parent);
    label->setObjectName(objectName);
    label->setToolTip(plainToolTip(text));
    QFont italic = label->font();
    italic.setItalic(true);
    label->setFont(italic);
    label->setStyleSheet(QStringLiteral("font-size:28px; font-style:italic; "));
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLabel* captionLabel(const QString& caption, QWidget* parent)
{
    auto* label =
        new QLabel(QStringLiteral("<b style=\"font-style:italic;\">%1</b>").arg(caption.toHtmlEscaped()), parent);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* valueLabel(const QString& value, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(value, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* folderLink(const QString& path, const QString& objectName, int maxWidth, QWidget* parent)
{
    auto* link = new QLabel(parent);
    link->setObjectName(objectName);
    link->setTextFormat(Qt::RichText);
    // Rich text folds runs of white space: the name keeps them.
    link->setText(QStringLiteral("<a href=\"%1\" style=\"white-space:pre\">%2</a>")
                      .arg(QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()).toHtmlEscaped(),
                           QDir(path).dirName().toHtmlEscaped()));
    link->setToolTip(plainToolTip(path));
    link->setMaximumWidth(maxWidth);
    return link;
}

QString linkedPath(const QString& link)
{
    const QUrl url(link);
    return url.isLocalFile() ? url.toLocalFile() : link;
}

} // namespace factgrid
