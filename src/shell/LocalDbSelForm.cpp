#include "LocalDbSelForm.h"

#include "ChooserButtons.h"
#include "DataFolders.h"
#include "LocalDbFolders.h"
#include "LocalDbNames.h"
#include "MessageBoxes.h"
#include "ProgressForm.h"
#include "WinMovable.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LocalDbSelForm::LocalDbSelForm(QWidget* parent, const QString& proposedName) : QDialog(parent)
{
    setObjectName(QStringLiteral("LocalDbSelForm"));
    setFixedSize(423, 156);
    setWindowTitle(tr("Select one Database for backup"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Select current database to merge or enter a new database name:"), this);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);
    m_cbLocalDbNames = new QComboBox(this);
    m_cbLocalDbNames->setObjectName(QStringLiteral("cbLocalDbNames"));
    m_cbLocalDbNames->setEditable(true);
    m_cbLocalDbNames->setInsertPolicy(QComboBox::NoInsert);
    m_cbLocalDbNames->setToolTip(
        tr("Selecting current Database will merge data;entering new DB name will create a new Database."));
    layout->addWidget(m_cbLocalDbNames);
    QPushButton* ok = addChooserButtons(this, layout);
    m_movable = makeFrameless(this);
    connect(ok, &QPushButton::pressed, this, &LocalDbSelForm::onBtnOkPress);

    m_cbLocalDbNames->addItem(QString());
    m_cbLocalDbNames->addItems(localdbfolders::wholeNames());
    m_cbLocalDbNames->setCurrentIndex(-1);
    if (!proposedName.isEmpty())
        m_cbLocalDbNames->setEditText(proposedName);
}

LocalDbSelForm::~LocalDbSelForm()
{
    // A command that ends without its success report keeps what it wrote, as it always did; one
    // that must not removes its database first. One whose success was refused because the database
    // could not be marked whole said it is not kept: it goes now that nothing writes into it. The
    // write lock goes after the mark.
    if (m_newNotKept)
        (void)newDbMark.removeDatabase();
    else
        newDbMark.finish();
}

void LocalDbSelForm::keepNewWhenSucceeded(ProgressForm& dialog)
{
    dialog.setSuccessCheck([this] {
        QString why;
        if (newDbMark.finish(&why))
            return QString();
        m_newNotKept = true;
        return QStringLiteral("The new local database %1 is not kept: it cannot be marked whole, because %2. Make "
                              "sure the local databases folder (%3) can be written, then try again.")
            .arg(selectedDir.dirName(), why, QDir::toNativeSeparators(localDatabasesDir().absolutePath()));
    });
}

void LocalDbSelForm::onBtnOkPress()
{
    const QString text = m_cbLocalDbNames->currentText();
    const QString name = text.trimmed();
    if (name.isEmpty()) {
        showWarningMessage(tr("IDS_PLEASE_SELECT_DATABASE_OR_INPUT_NEW_NAME"));
        return;
    }
    // A listed database is taken as listed; the name rules are for the names of new ones. An
    // unfinished one is no existing database.
    QString folder = localdbnames::listedFolder(text);
    if (folder.isEmpty())
        folder = localdbnames::listedFolder(name);
    const bool existed = !folder.isEmpty() && localdbfolders::isWhole(folder);
    QString why;
    if (!existed) {
        folder = localdbnames::newFolderOf(name);
        if (folder.isEmpty()) {
            showWarningMessage(tr("IDS_INVALID_LOCALDB_NAME"));
            return;
        }
        if (!newDbMark.mark(folder, &why)) {
            showWarningMessage(plainTextToHtml(why));
            return;
        }
        // Something that is no folder (a file, a dangling link) already takes the name.
        const QFileInfo taken(folder);
        if (taken.exists() || taken.isSymLink() || !newDbMark.makeFolder(&why)) {
            if (!why.isEmpty())
                qWarning("Cannot make %s: %s", qUtf8Printable(folder), qUtf8Printable(why));
            newDbMark.finish();
            showWarningMessage(tr("IDS_CANT_CREATE_LOCALDB_%1").arg(plainTextToHtml(folder)));
            return;
        }
    }
    if (!m_writeLock.lock(folder, &why)) {
        if (!existed)
            (void)newDbMark.removeDatabase();
        showWarningMessage(plainTextToHtml(why));
        return;
    }
    selectedDir = QDir(folder);
    createdDir = !existed;
    accept();
}
