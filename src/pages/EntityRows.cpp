/*
 * Helpers shared by the entity editors. labelCombo builds an editable combo whose items carry
 * their codes. readLabel maps the current text back to a code or a custom text. iconButton wires a
 * small icon button to a slot by name. discard retires a removed row's widgets.
 */
#include "EntityRows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

QComboBox* entityrows::labelCombo(QWidget* parent, const QMap<int, QString>& labels, int code, const QString& custom,
                                  int width, bool customSetsCode)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setFixedSize(width, combo->sizeHint().height());
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it)
        combo->addItem(it.value(), it.key());
    // A custom text selects the code-0 item, if any. findData returns -1 for a missing code, which
    // qMax turns into item 0.
    const int effective = customSetsCode && !custom.isEmpty() ? 0 : code;
    combo->setCurrentIndex(qMax(0, combo->findData(effective)));
    if (!custom.isEmpty())
        combo->setEditText(custom);
    return combo;
}

void entityrows::readLabel(const QComboBox* combo, int* code, QString* custom)
{
    const QString text = combo->currentText().trimmed();
    // Example: typing "Home" exactly, case included, gives that item's code. "home " trims to
    // "home", matches no item, and gives code 0 with custom "home".
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        *code = combo->itemData(index).toInt();
        custom->clear();
    } else {
        *code = 0;
        *custom = text;
    }
}

QToolButton* entityrows::iconButton(QWidget* parent, const char* icon, QObject* receiver, const char* slot)
{
    auto* button = new QToolButton(parent);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(16, 16));
    QObject::connect(button, SIGNAL(pressed()), receiver, slot);
    return button;
}

void entityrows::discard(std::initializer_list<QWidget*> widgets)
{
    for (QWidget* w : widgets) {
        w->hide();
        w->deleteLater();
    }
}
