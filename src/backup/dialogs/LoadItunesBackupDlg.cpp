/*
 * Lets the user choose a device backup to load. The constructor lists each subfolder of the
 * default backup root that holds a manifest. This includes folders whose names are not UTF-8,
 * which it reaches through symbolic links in the private cache. A folder that fails to load shows
 * an error, but the rest are still listed. The model orders rows newest first. Load or a double
 * click keeps the chosen row's backup in selectedBackup and accepts. The link under the list opens
 * a folder chooser that adds one more folder unless a row with the same cache key exists.
 */
#include "LoadItunesBackupDlg.h"

#include "BackupManifest.h"
#include "DataFolders.h"
#include "ItemModelLoadBk.h"
#include "MessageBoxes.h"
#include "StyleSheet.h"
#include "WinMovable.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LoadItunesBackupDlg::FolderChooser& folderChooser()
{
    // Empty until setFolderChooser installs one; a function-local static is built on first use, so
    // it exists before any dialog does.
    static LoadItunesBackupDlg::FolderChooser chooser;
    return chooser;
}

QString chooseFolder()
{
    if (folderChooser())
        return folderChooser()();
    return QFileDialog::getExistingDirectory(nullptr, QString(), QDir::home().absolutePath(),
                                             QFileDialog::ShowDirsOnly);
}

// A folder name that is not UTF-8, as text: its valid sequences as they are, every other byte
// as \xNN.
QString readableName(const QByteArray& name)
{
    QString out;
    for (qsizetype i = 0; i < name.size();) {
        // The length a sequence with this lead byte has; 0 for a byte that leads none.
        const uchar lead = uchar(name.at(i));
        // Example: the bytes 'a', 0xE9, 'b' give "a\xE9b": 0xE9 leads a three-byte sequence but
        // only two bytes remain, so it is written as \xE9 and the scan moves on by one byte.
        int length = 0;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC0 && lead < 0xE0)
            length = 2;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3;
        else if (lead >= 0xF0 && lead < 0xF8)
            length = 4;
        const QByteArray sequence = name.mid(i, length);
        // Decoding and encoding back must return the same bytes; a malformed sequence is replaced
        // when decoded, fails this test, and only its lead byte is escaped.
        if (length > 0 && sequence.size() == length && QString::fromUtf8(sequence).toUtf8() == sequence) {
            out += QString::fromUtf8(sequence);
            i += length;
        } else {
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(lead, 2, 16, QLatin1Char('0')).toUpper();
            ++i;
        }
    }
    return out;
}

// The folders of ROOT whose names are not UTF-8. Qt lists no such entry and no text path reaches
// one, so each is offered through a link in the private cache folder named by its readable
// name (inside a folder named by the SHA-1 of its bytes, so two such names never share a link).
QFileInfoList foldersWithUndecodableNames(const QDir& root)
{
    QFileInfoList result;
    const QByteArray rootBytes = QFile::encodeName(root.absolutePath());
    // The raw byte path is read with opendir because Qt's listing leaves these names out; the
    // unique_ptr closes the stream on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(rootBytes.constData()), &::closedir);
    if (!dir)
        return result;
    QString links;
    while (const dirent* entry = ::readdir(dir.get())) {
        // A name that survives decoding and encoding back unchanged is already in Qt's list; the
        // dot test also skips "." and "..".
        const QByteArray name(entry->d_name);
        // Hidden folders are not listed, as in Qt's listing of the others.
        if (name.startsWith('.') || QFile::encodeName(QFile::decodeName(name)) == name)
            continue;
        const QByteArray target = rootBytes + '/' + name;
        struct stat info;
        // stat follows links, so a link to a folder counts as a folder; files and entries that
        // cannot be read are skipped.
        if (::stat(target.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // The cache folder is looked up once, and only when such a folder is found; without it no
        // link can be made, so nothing is returned.
        if (links.isEmpty()) {
            const QString cache = privateCacheDir();
            if (cache.isEmpty())
                return result;
            links = QDir(cache).absoluteFilePath(QStringLiteral("backup-folder-names"));
        }
        // Two names can share a readable form, such as a literal "\xE9" and the byte 0xE9, so the
        // hash of the raw bytes keeps their links apart.
        const QString holder = QDir(links).absoluteFilePath(
            QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex()));
        const QString link = QDir(holder).absoluteFilePath(readableName(name));
        if (!QDir().mkpath(holder))
            continue;
        const QByteArray linkBytes = QFile::encodeName(link);
        char current[4096];
        // A link that already points at this target is kept; a missing, wrong or unreadable one is
        // removed and made again, so later openings reuse the same path.
        const ssize_t length = ::readlink(linkBytes.constData(), current, sizeof current);
        if (length < 0 || QByteArray(current, int(length)) != target) {
            ::unlink(linkBytes.constData());
            // If the link cannot be made, the folder is left out rather than listed under a path
            // that leads nowhere.
            if (::symlink(target.constData(), linkBytes.constData()) != 0)
                continue;
        }
        // QFileInfo reads through the link, so the modified time used for sorting is the folder's.
        result.append(QFileInfo(link));
    }
    return result;
}

void showLoadError(const QString& folder, const std::exception& e)
{
    const QString text = QString::fromUtf8(e.what());
    // Logged as well as shown, so the reader's text stays in the output after the box closes.
    qWarning().noquote() << text;
    // The folder and the reader's text come from outside: shown literally.
    showErrorMessage(plainTextToHtml(QStringLiteral("load %1 error. %2").arg(folder, text)),
                     QStringLiteral("load %1 error. %2").arg(folder, text));
}

} // namespace

// Builds the layout by hand: the title, the list, the right-aligned add link, then a row where a
// spacer pushes Load and Cancel to the right.
void Ui_LoadItunesBackupDlg::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName("LoadItunesBackupDlg");
    dialog->resize(600, 400);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setSpacing(10);
    const QMargins m = verticalLayout->contentsMargins();
    verticalLayout->setContentsMargins(m.left(), 15, m.right(), 15);
    lbTitle = new QLabel(dialog);
    lbTitle->setObjectName("lbTitle");
    lbTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    verticalLayout->addWidget(lbTitle);
    listBackups = new QTreeView(dialog);
    listBackups->setObjectName("listBackups");
    listBackups->setIndentation(0);
    // The dialog sizes all three columns itself on resize.
    listBackups->header()->setStretchLastSection(false);
    verticalLayout->addWidget(listBackups);
    lbAddOther = new QLabel(dialog);
    lbAddOther->setObjectName("lbAddOther");
    lbAddOther->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lbAddOther->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    verticalLayout->addWidget(lbAddOther);
    widget = new QWidget(dialog);
    widget->setObjectName("widget");
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addItem(new QSpacerItem(250, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnLoad = new QPushButton(widget);
    btnLoad->setObjectName("btnLoad");
    btnLoad->setStyleSheet(QStringLiteral("margin-right:15px;"));
    horizontalLayout->addWidget(btnLoad);
    btnCancel = new QPushButton(widget);
    btnCancel->setObjectName("btnCancel");
    horizontalLayout->addWidget(btnCancel);
    verticalLayout->addWidget(widget);

    dialog->setWindowTitle(QCoreApplication::translate("LoadItunesBackupDlg", "Dialog"));
    lbTitle->setText(QCoreApplication::translate("LoadItunesBackupDlg", "IDS_SELECT_AN_ITUNES_BACKUP_TO_LOAD"));
    lbAddOther->setText(QCoreApplication::translate("LoadItunesBackupDlg",
                                                    "IDS_NO_BACKUP_LISTED_THERE_CLICK_<a href=\"#\">Here</a>_ADD"));
    btnLoad->setText(QCoreApplication::translate("LoadItunesBackupDlg", "Load"));
    btnCancel->setText(QCoreApplication::translate("LoadItunesBackupDlg", "Cancel"));
    // Cancel rejects on press rather than on release, as Load accepts on press.
    QObject::connect(btnCancel, SIGNAL(pressed()), dialog, SLOT(reject()));
    QMetaObject::connectSlotsByName(dialog);
}

LoadItunesBackupDlg::FolderChooser LoadItunesBackupDlg::setFolderChooser(FolderChooser chooser)
{
    // Returns the previous chooser so a test can put it back.
    FolderChooser previous = folderChooser();
    folderChooser() = std::move(chooser);
    return previous;
}

LoadItunesBackupDlg::LoadItunesBackupDlg(QWidget* parent)
    : QDialog(parent), ui(new Ui_LoadItunesBackupDlg), movable(std::make_unique<WinMovable>(this)),
      model(new ItemModelLoadBk(this))
{
    ui->setupUi(this);
    // The label's link is the only way to add another folder; the slot ignores the link's target.
    connect(ui->lbAddOther, SIGNAL(linkActivated(QString)), this, SLOT(btnAddOtherClicked(QString)));
    connect(ui->btnLoad, SIGNAL(pressed()), this, SLOT(btnLoadClicked()));
    // A double click loads the current row just as the Load button does.
    connect(ui->listBackups, SIGNAL(doubleClicked(QModelIndex)), this, SLOT(btnLoadClicked()));
    setWindowFlags(kFramelessDialogFlags);
    setStyleSheet(loadStyleSheet());
    ui->listBackups->setModel(model);

    const QDir root = BackupManifest::defaultBackupRoot();
    // Only folders, without "." and "..", oldest modification time first.
    QFileInfoList folders = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
    // Qt's list is oldest first: the others go in by the time of the folder their link names.
    folders += foldersWithUndecodableNames(root);
    // stable_sort keeps Qt's order among equal times and merges the link entries in. addBackup
    // orders by manifest date, so this order only decides equal dates: the earlier-modified folder
    // ends up above.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo& folder : folders) {
        const QDir dir(folder.absoluteFilePath());
        // A backup of iOS 10 and later (Manifest.db) is not passed over in silence: opening it
        // tells the user why it cannot be listed.
        if (!dir.exists(QStringLiteral("Manifest.plist")) ||
            (!dir.exists(QStringLiteral("Manifest.mbdb")) && !dir.exists(QStringLiteral("Manifest.db"))))
            continue;
        try {
            // A folder is listed only if its manifest reads; a throwing one is reported and the
            // loop goes on with the next folder.
            QSharedPointer<BackupManifest> backup(new BackupManifest(folder.absoluteFilePath()));
            backup->loadManifestPlist();
            model->addBackup(backup);
        } catch (const std::exception& e) {
            showLoadError(folder.absoluteFilePath(), e);
        }
    }
    // No row starts out current, so Load without a choice warns instead of taking the top row.
    ui->listBackups->setCurrentIndex(QModelIndex());
}

LoadItunesBackupDlg::~LoadItunesBackupDlg()
{
    // The widgets and the model are children of the dialog and go with it; ui holds only pointers
    // and is deleted here.
    delete ui;
    // Releases the dialog's share; a caller that copied selectedBackup still holds the backup.
    selectedBackup.reset();
}

void LoadItunesBackupDlg::btnLoadClicked()
{
    const ItemModelLoadBk::_BKItemNode* node = model->nodeOf(ui->listBackups->currentIndex());
    if (!node) {
        showWarningMessage(QCoreApplication::translate("LoadItunesBackupDlg", "IDS_PLEASE_SELECT_ONE_ITUNES_BACKUP"));
        return;
    }
    // Shared, so the backup outlives the model's rows once the dialog closes.
    selectedBackup = node->backup;
    accept();
}

void LoadItunesBackupDlg::btnAddOtherClicked(QString)
{
    const QString folder = chooseFolder();
    if (folder.isEmpty())
        return;
    QSharedPointer<BackupManifest> backup(new BackupManifest(folder));
    // The duplicate check runs before the manifest is read, so a folder that is already listed is
    // refused without being read, and no row is added.
    const QString key = backup->cacheKey();
    for (const ItemModelLoadBk::_BKItemNode* node : model->nodes()) {
        if (node->backup->cacheKey() == key) {
            showWarningMessage(QCoreApplication::translate("LoadItunesBackupDlg", "IDS_LOAD_BK_EXISTS"));
            return;
        }
    }
    try {
        backup->loadManifestPlist();
        // The new row becomes current, so Load picks it right away.
        ui->listBackups->setCurrentIndex(model->indexOfNode(model->addBackup(backup)));
    } catch (const std::exception& e) {
        // On failure no row is added; the error names the chosen folder.
        showLoadError(folder, e);
    }
}

void LoadItunesBackupDlg::resizeEvent(QResizeEvent* event)
{
    // 80 pixels are left out and the rest is split 40/25/35: a width of 600 leaves 520, giving
    // 208, 130 and 182 pixels.
    const int w = event->size().width() - 80;
    QHeaderView* header = ui->listBackups->header();
    header->resizeSection(0, int(w * 0.4));
    header->resizeSection(1, int(w * 0.25));
    header->resizeSection(2, int(w * 0.35));
}
