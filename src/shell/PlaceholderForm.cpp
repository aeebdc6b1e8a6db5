/*
 * Lays out the placeholder page: a centred title joining kind and source with a middle dot, and a
 * translated note under it, both held mid-page by stretches above and below.
 */
#include "PlaceholderForm.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderForm::PlaceholderForm(const QString& kind, const QString& source, QWidget* parent)
    : AbsMainForm(parent)
{
    setObjectName(QStringLiteral("PlaceholderForm"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* title = new QLabel(QStringLiteral("%1 \u00b7 %2").arg(kind, source), this);
    title->setObjectName(QStringLiteral("lbTitle"));
    // Plain text, so a source name holding markup characters shows exactly as typed.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size:22px;"));
    layout->addWidget(title);
    auto* note = new QLabel(tr("IDS_VIEW_NOT_AVAILABLE_YET"), this);
    note->setObjectName(QStringLiteral("lbNote"));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    layout->addStretch();
}
