/*
 * Builds a country chooser whose list is filled once from the country database into
 * countryEntries, then redrawn from that copy whenever the keyword changes. accept insists on a
 * selected and confirmed row before storing its code in selectedMcc. reject is refused unless
 * loading failed, in which case a Cancel button is added as the only way out.
 */
#include "CountrySelForm.h"

#include "CountryLibDb.h"
#include "MessageBoxes.h"
#include "WinMovable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <exception>

CountrySelForm::CountrySelForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CountrySelForm"));
    resize(326, 398);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* title = new QLabel(tr("IDS_SEL_YOUR_PHONE_COUNTRY"), this);
    title->setObjectName(QStringLiteral("lbTitle"));
    layout->addWidget(title);
    m_txtKW = new QLineEdit(this);
    m_txtKW->setObjectName(QStringLiteral("txtKW"));
    layout->addWidget(m_txtKW);
    m_ltCountries = new QListWidget(this);
    m_ltCountries->setObjectName(QStringLiteral("ltCountries"));
    layout->addWidget(m_ltCountries);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // Each keystroke rebuilds the list through kwinput.
    connect(m_txtKW, &QLineEdit::textChanged, this, &CountrySelForm::kwinput);
    m_movable = makeFrameless(this);
    connect(ok, &QPushButton::pressed, this, &CountrySelForm::accept);
    // Must run before the m_loadFailed check below, which decides whether the Cancel button
    // exists.
    loadCountries();
    if (m_loadFailed) {
        // Nothing can be chosen: the dialog's own way out, where the user sees it.
        auto* cancel = new QPushButton(QCoreApplication::translate("QObject", "Cancel"), this);
        cancel->setObjectName(QStringLiteral("btnCancel"));
        buttons->addWidget(cancel);
        connect(cancel, &QPushButton::pressed, this, &CountrySelForm::reject);
    }
}

CountrySelForm::~CountrySelForm() = default;

void CountrySelForm::loadCountries()
{
    try {
        CountryLibDb db{QString()};
        db.open();
        Sqlite3Cursor cursor =
            db.queryThrow(Sqlite3Sql(QStringLiteral("select pnum, n, substr(mmc,0,4) as mmc from countries order by n asc")));
        // Static, so the pattern is compiled once across all dialogs.
        static const QRegularExpression threeDigits(QStringLiteral("^[0-9]{3}$"));
        while (cursor.moveNext()) {
            const QString mcc = cursor.getText(QStringLiteral("mmc"));
            // A choice must give the device a code; a country with none has nothing to give.
            if (!threeDigits.match(mcc).hasMatch())
                continue;
            countryEntries.append({mcc, QStringLiteral("%1 (+%2)").arg(cursor.getText(QStringLiteral("n")),
                                                                       cursor.getText(QStringLiteral("pnum")))});
        }
    } catch (const std::exception& e) {
        // Rows read before the failure are dropped, so a half-read table is never offered.
        countryEntries.clear();
        m_loadFailed = true;
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
    // Runs after the try, so after a failure the list is simply empty.
    for (const auto& entry : countryEntries) {
        auto* item = new QListWidgetItem(entry.second, m_ltCountries);
        item->setData(Qt::UserRole, entry.first);
    }
}

void CountrySelForm::kwinput(const QString& keyword)
{
    // Clearing drops the current item too, so the user must select again after filtering.
    m_ltCountries->clear();
    for (const auto& entry : countryEntries) {
        // The match is on the display text, so typing a name part or a dialling code both filter;
        // an empty keyword matches every entry.
        if (entry.second.contains(keyword, Qt::CaseInsensitive)) {
            auto* item = new QListWidgetItem(entry.second, m_ltCountries);
            item->setData(Qt::UserRole, entry.first);
        }
    }
}

void CountrySelForm::accept()
{
    // Null when no row is selected, including right after a filter rebuilt the list.
    QListWidgetItem* item = m_ltCountries->currentItem();
    if (!item) {
        showWarningMessage(tr("IDS_CANT_CONTINUE_WITHOUT_SEL_ONE_COUNTRY"));
        return;
    }
    // The country text is HTML-escaped before it goes into the question.
    if (!askYesNo(tr("IDS_CONFIRM_SEL_COUNTRY_%1").arg(item->text().toHtmlEscaped())))
        return;
    // Set only after the user confirms, so a declined choice leaves the previous value.
    selectedMcc = item->data(Qt::UserRole).toString();
    QDialog::accept();
}

// Without a country table there is nothing to choose; otherwise a choice is required.
void CountrySelForm::reject()
{
    // Otherwise Escape and the close request are ignored, and only a confirmed choice closes the
    // dialog.
    if (m_loadFailed)
        QDialog::reject();
}
