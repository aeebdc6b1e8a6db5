/*
 * Builds a device-picker dialog whose setSources fills the combo box and runs it modally. Each
 * entry's opaque pointer rides in the item data and is read back after acceptance. OK is refused
 * while nothing is selected.
 */
#include "DataSourceSelForm.h"

#include "ChooserButtons.h"
#include "MessageBoxes.h"
#include "WinMovable.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DataSourceSelForm::DataSourceSelForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DataSourceSelForm"));
    setFixedSize(421, 152);
    auto* layout = new QVBoxLayout(this);
    m_lbSelDevice = new QLabel(tr("IDS_TITLE_SELECT_ONE_DEVICE_TO_TRANSFER"), this);
    m_lbSelDevice->setObjectName(QStringLiteral("lbSelDevice"));
    layout->addWidget(m_lbSelDevice);
    m_cbDevice = new QComboBox(this);
    m_cbDevice->setObjectName(QStringLiteral("cbDevice"));
    m_cbDevice->setEditable(false);
    layout->addWidget(m_cbDevice);
    QPushButton* ok = addChooserButtons(this, layout);
    m_movable = makeFrameless(this);
    connect(ok, &QPushButton::pressed, this, &DataSourceSelForm::onBtnOkPressed);
}

DataSourceSelForm::~DataSourceSelForm() = default;

void* DataSourceSelForm::setSources(const QString& prompt, const QList<_DataSourceItem>& items)
{
    m_lbSelDevice->setText(prompt);
    for (const _DataSourceItem& item : items)
        m_cbDevice->addItem(QIcon(item.iconPath), item.name, QVariant::fromValue(quint64(quintptr(item.data))));
    // With exactly one entry it is preselected; otherwise index -1 forces an explicit choice.
    m_cbDevice->setCurrentIndex(items.size() == 1 ? 0 : -1);
    // exec blocks here; Cancel rejects through the button row's own connection.
    if (exec() != QDialog::Accepted)
        return nullptr;
    return reinterpret_cast<void*>(quintptr(m_cbDevice->currentData(Qt::UserRole).toULongLong()));
}

void DataSourceSelForm::onBtnOkPressed()
{
    // Keeps the dialog open with a warning instead of accepting with no entry.
    if (m_cbDevice->currentIndex() < 0) {
        showWarningMessage(tr("IDS_PLEASE_SELECT_ONE_DATASOURCE"));
        return;
    }
    accept();
}
