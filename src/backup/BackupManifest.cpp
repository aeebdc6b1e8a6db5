#include "BackupManifest.h"

#include "BackupFilePlacer.h"
#include "ManifestPlistReader.h"
#include "MbdbFile.h"
#include <RegularFile.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

QRegularExpression pattern(const char *text)
{
    return QRegularExpression(QLatin1String(text), QRegularExpression::CaseInsensitiveOption);
}

bool sameText(const QString &a, const char *b)
{
    const QLatin1String text(b);
    return a.size() == text.size() && a.compare(text, Qt::CaseInsensitive) == 0;
}

} // namespace

BackupManifest::BackupManifest(const QString &backupDir, QObject *parent)
    : QObject(parent), dir(QDir(backupDir).absolutePath()), root(nullptr, _MbdbRecord(), QString())
{
}

QDir BackupManifest::defaultBackupRoot()
{
    // Lets a run or a test keep its backups away from the user's own.
    const QString moved = qEnvironmentVariable("HC_BACKUP_ROOT");
    if (!moved.isEmpty())
        return QDir(moved);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data + QStringLiteral("/Apple Computer/MobileSync/Backup"));
}

QString BackupManifest::cacheKey() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(dir.absolutePath().toUtf8(), QCryptographicHash::Md5).toHex());
}

void BackupManifest::loadManifestPlist()
{
    const QString path = dir.absoluteFilePath(QStringLiteral("Manifest.plist"));
    if (!QFile::exists(path))
        throw std::runtime_error((QStringLiteral("Cannot find ") + path).toUtf8().toStdString());
    // iOS 10 and later list their files in Manifest.db, in a form this reader does not know (and
    // derive the password key in another way): refused here, before anyone asks for a password.
    if (!dir.exists(QStringLiteral("Manifest.mbdb")) && dir.exists(QStringLiteral("Manifest.db")))
        throw std::runtime_error(
            QCoreApplication::translate("BackupManifest", "IDS_ITUNES_BACKUP_OF_IOS10_NOT_SUPPORTED")
                .toUtf8()
                .toStdString());
    info = readManifestPlist(readRegularFile(path), path);

    const QString folder = dir.dirName();
    if (!info.uniqueDeviceId.isEmpty() && folder.contains(info.uniqueDeviceId, Qt::CaseSensitive))
        displayName = QString(folder).replace(info.uniqueDeviceId, info.deviceName, Qt::CaseSensitive);
    else
        displayName = info.deviceName + QLatin1Char('-') + folder;
}

QString BackupManifest::phoneNumber() const
{
    const QString path = dir.absoluteFilePath(QStringLiteral("Info.plist"));
    if (!QFile::exists(path))
        return QString();
    try {
        return readInfoPlistPhoneNumber(readRegularFile(path));
    } catch (const std::exception &e) {
        qWarning("Cannot read %s: %s", qUtf8Printable(path), e.what());
        return QString();
    }
}

bool BackupManifest::unlock(const QString &password)
{
    keyBag = BackupKeyBag::parse(info.backupKeyBag);
    return keyBag.unlock(password.toUtf8());
}

namespace {

// A record's domain and path as the UTF-8 of their text (MbdbRecord's toString()): the bytes up to
// the first zero byte when they are ASCII (nothing to decode or store), else the text decoded and
// encoded again, kept in STORE. Equal texts give equal bytes, so the tree is built on bytes
// without a QString per record; that memory, not the parsing, was most of the time.
QByteArrayView textBytes(const _MbdbString &s, QList<QByteArray> &store)
{
    if (!s.hasBytes())
        return QByteArrayView();
    const char *data = s.bytes.constData();
    qsizetype n = 0;
    for (const qsizetype size = s.bytes.size(); n < size && data[n] != '\0'; ++n) {
        if (static_cast<uchar>(data[n]) >= 0x80) {
            store.append(s.toString().toUtf8());
            return store.last();
        }
    }
    return QByteArrayView(data, n);
}

// UTF-8 in the order of UTF-16 code units (QString::compare): the byte order, except that
// characters from U+10000 (lead bytes F0-F4) come before U+E000-U+FFFF (EE, EF) in UTF-16.
int compareAsUtf16(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    const int byBytes = n ? memcmp(a.data(), b.data(), size_t(n)) : 0;
    if (byBytes == 0)
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    qsizetype i = 0;
    while (a[i] == b[i])
        ++i;
    const uchar x = uchar(a[i]);
    const uchar y = uchar(b[i]);
    if (x >= 0xEE && y >= 0xEE && (x >= 0xF0) != (y >= 0xF0))
        return x >= 0xF0 ? -1 : 1;
    return x < y ? -1 : 1;
}

// One record in the tree's order: its domain by rank among the file's domains (in text order)
// and its path as bytes in the records' own memory (or in the side list of decoded texts).
struct TreeKey {
    const char *path;
    quint32 pathSize;
    quint32 domain;
    qsizetype index;

    QByteArrayView pathBytes() const { return QByteArrayView(path, pathSize); }
};

bool treeKeyLess(const TreeKey &a, const TreeKey &b)
{
    if (a.domain != b.domain)
        return a.domain < b.domain;
    const int byPath = compareAsUtf16(a.pathBytes(), b.pathBytes());
    return byPath != 0 ? byPath < 0 : a.index < b.index;
}

bool sameText(const TreeKey &a, const TreeKey &b)
{
    return a.domain == b.domain && a.pathBytes() == b.pathBytes();
}

// Two different (domain, path) pairs can share a file id when one domain is another plus "-"
// and more ("A-B" + "C" and "A" + "B-C" both hash "A-B-C"). Only then must duplicates be found
// by file id; otherwise equal domain and path are the same test, without hashing every record.
bool domainsCanShareFileIds(const QList<QByteArrayView> &domains)
{
    const QSet<QByteArrayView> known(domains.cbegin(), domains.cend());
    for (const QByteArrayView domain : domains) {
        for (qsizetype dash = domain.indexOf('-'); dash >= 0; dash = domain.indexOf('-', dash + 1)) {
            if (known.contains(domain.first(dash)))
                return true;
        }
    }
    return false;
}

// Of records sharing a file id only the last one in the file counts, as in MbdbFile::read.
// KEYS are sorted stably, so among equal domain and path the last key is the last record.
void keepLastOfEach(const _ManifestNode *nodes, const QList<QByteArrayView> &domains, QList<TreeKey> &keys)
{
    qsizetype kept = 0;
    if (domainsCanShareFileIds(domains)) {
        QStringList ids;
        ids.reserve(keys.size());
        QHash<QString, qsizetype> last;
        last.reserve(keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            ids.append(nodes[i].record.fileId());
            last.insert(ids.last(), i);
        }
        for (const TreeKey &key : qAsConst(keys)) {
            if (last.value(ids.at(key.index)) == key.index)
                keys[kept++] = key;
        }
    } else {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i + 1 == keys.size() || !sameText(keys.at(i + 1), keys.at(i)))
                keys[kept++] = keys.at(i);
        }
    }
    keys.resize(kept);
}

QByteArrayView lastComponent(QByteArrayView path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.sliced(slash + 1);
}

// The name of a node: ASCII (nearly every name) widened into the shared block, other text
// decoded on its own.
QString nodeName(QByteArrayView bytes, TextBlock &names)
{
    for (const char c : bytes) {
        if (static_cast<uchar>(c) >= 0x80)
            return QString::fromUtf8(bytes);
    }
    return names.take(bytes.size(), [&](char16_t *out) {
        for (const char c : bytes)
            *out++ = char16_t(uchar(c));
    });
}

// Whether indexNode can do anything for a record of DOMAIN.
bool indexesDomain(const QString &domain)
{
    return sameText(domain, "CameraRollDomain") || sameText(domain, "HomeDomain") || sameText(domain, "MediaDomain")
           || sameText(domain, "WirelessDomain");
}

// BYTES as text in TEXT, whose memory serves the next record too when ASCII.
void pathText(QByteArrayView bytes, QString &text)
{
    for (const char c : bytes) {
        if (static_cast<uchar>(c) >= 0x80) {
            text = QString::fromUtf8(bytes);
            return;
        }
    }
    text.resize(bytes.size());
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char c : bytes)
        *out++ = char16_t(uchar(c));
}

} // namespace

BackupManifest::~BackupManifest()
{
    if (!m_nodes)
        return;
    // The block frees its own nodes: they leave their parents' lists first, so that each parent
    // frees only the nodes added under it with new.
    const std::less<const _ManifestNode *> before;
    const _ManifestNode *first = m_nodes.get();
    const _ManifestNode *end = first + m_nodeCount;
    const auto inBlock = [&](const _ManifestNode *node) { return !before(node, first) && before(node, end); };
    QList<_ManifestNode *> pending{&root};
    while (!pending.isEmpty()) {
        _ManifestNode *node = pending.takeLast();
        pending.append(node->children);
        node->children.removeIf(inBlock);
    }
}

void BackupManifest::loadMbdb()
{
    if (!root.children.isEmpty())
        return;
    // A write into the backup that a killed program left is finished or undone before the index
    // is read: under each name the index lists lies the file it describes.
    BackupFilePlacer::finishLeftWrite(dir);
    // Each record is read straight into its node in one block; the tree then links the nodes
    // it keeps. Nothing is linked before every record has been read.
    MbdbReader reader(dir.absoluteFilePath(QStringLiteral("Manifest.mbdb")));
    const qsizetype count = reader.count();
    std::unique_ptr<_ManifestNode[]> nodes(new _ManifestNode[size_t(count)]);
    for (qsizetype i = 0; i < count; ++i)
        reader.next(nodes[i].record);
    m_nodes = std::move(nodes);
    m_nodeCount = count;

    // Sort keys over bytes in the records (or in TEXTS), in the order of mbdbSortedKeys. Records
    // of one domain come in runs that share the domain's bytes, so each run's domain is looked
    // up once and each domain is compared once, when the domains are ranked.
    QList<QByteArray> texts;
    QList<QByteArrayView> domains;
    QHash<QByteArrayView, quint32> domainIds;
    QList<TreeKey> keys;
    keys.reserve(count);
    const char *lastDomain = nullptr;
    quint32 domainId = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const _MbdbRecord &record = m_nodes[i].record;
        if (i == 0 || record.domain.bytes.constData() != lastDomain) {
            const QByteArrayView bytes = textBytes(record.domain, texts);
            const auto known = domainIds.constFind(bytes);
            if (known != domainIds.cend()) {
                domainId = known.value();
            } else {
                domainId = quint32(domains.size());
                domainIds.insert(bytes, domainId);
                domains.append(bytes);
            }
        }
        lastDomain = record.domain.bytes.constData();
        const QByteArrayView path = textBytes(record.path, texts);
        keys.append(TreeKey{path.data(), quint32(path.size()), domainId, i});
    }
    QList<quint32> order(domains.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](quint32 a, quint32 b) { return compareAsUtf16(domains.at(a), domains.at(b)) < 0; });
    QList<quint32> rank(domains.size());
    QList<QByteArrayView> ranked(domains.size());
    for (qsizetype r = 0; r < order.size(); ++r) {
        rank[order.at(r)] = quint32(r);
        ranked[r] = domains.at(order.at(r));
    }
    for (TreeKey &key : keys)
        key.domain = rank.at(key.domain);
    // Manifest.mbdb files are written sorted: then checking costs one pass, sorting n log n.
    if (!std::is_sorted(keys.cbegin(), keys.cend(), treeKeyLess))
        std::sort(keys.begin(), keys.end(), treeKeyLess);
    keepLastOfEach(m_nodes.get(), ranked, keys);

    static const QByteArrayView appPrefix("AppDomain-");
    static const QByteArrayView applications("Applications");
    const auto nameOf = [&](const TreeKey &key) {
        const QByteArrayView domain = ranked.at(key.domain);
        if (key.pathSize == 0 && domain.startsWith(appPrefix))
            return lastComponent(domain.sliced(appPrefix.size()));
        return lastComponent(key.pathBytes());
    };
    // The names of the tree share one block too.
    qsizetype nameUnits = 0;
    for (const TreeKey &key : qAsConst(keys))
        nameUnits += nameOf(key).size() + 1;
    TextBlock names;
    names.reset(nameUnits);

    // Tree path to node: the duplicate test and the parent lookup without searching the tree.
    // The views point into the records' bytes, TEXTS or BUILT, all alive until the tree is done.
    QHash<QByteArrayView, _ManifestNode *> byPath;
    byPath.reserve(keys.size() + 1);
    QList<QByteArray> built;
    qint64 domainOfRun = -1;
    QString domain;
    bool appDomain = false;
    bool indexed = false;
    // Sorted paths come in runs under one parent: the last parent looked up, while no node has
    // been added at its path since.
    QByteArrayView parentPath;
    _ManifestNode *parentAtPath = nullptr;
    bool parentKnown = false;
    QString path;
    for (const TreeKey &key : qAsConst(keys)) {
        if (domainOfRun != key.domain) {
            domainOfRun = key.domain;
            domain = QString::fromUtf8(ranked.at(key.domain));
            appDomain = ranked.at(key.domain).startsWith(appPrefix);
            indexed = indexesDomain(domain);
        }
        QByteArrayView treePath = key.pathBytes();
        if (appDomain) {
            if (!byPath.contains(applications)) {
                auto *folder = new _ManifestNode(&root, _MbdbRecord(), QString::fromLatin1(applications));
                root.children.append(folder);
                byPath.insert(applications, folder);
                parentKnown = parentKnown && parentPath != applications;
            }
            QByteArray appPath = applications.toByteArray() + '/';
            appPath += ranked.at(key.domain).sliced(appPrefix.size());
            if (key.pathSize != 0)
                appPath += '/' + key.pathBytes().toByteArray();
            built.append(std::move(appPath));
            treePath = built.last();
        }
        const qsizetype slash = treePath.lastIndexOf('/');
        const QByteArrayView name = slash < 0 ? treePath : treePath.sliced(slash + 1);
        if (name.isEmpty())
            continue;
        _ManifestNode *&slot = byPath[treePath];
        if (slot)
            continue;
        _ManifestNode *parent = nullptr;
        if (slash >= 0) {
            if (!parentKnown || parentPath != treePath.first(slash)) {
                parentPath = treePath.first(slash);
                parentAtPath = byPath.value(parentPath);
                parentKnown = true;
            }
            parent = parentAtPath;
        }
        if (!parent)
            parent = &root;
        _ManifestNode *node = &m_nodes[key.index];
        node->parent = parent;
        node->name = nodeName(name, names);
        parent->children.append(node);
        slot = node;
        if (parentKnown && treePath == parentPath)
            parentAtPath = node;
        if (indexed) {
            pathText(key.pathBytes(), path);
            indexNode(node, domain, path);
        }
    }
}

void BackupManifest::indexNode(_ManifestNode *node, const QString &domain, const QString &path)
{
    if (sameText(domain, "CameraRollDomain")) {
        indexCameraRoll(node, path);
    } else if (sameText(domain, "HomeDomain")) {
        indexHome(node, path);
    } else if (sameText(domain, "MediaDomain")) {
        indexMedia(node, path);
    } else if (sameText(domain, "WirelessDomain")) {
        if (!callHistoryDb && sameText(path, "Library/CallHistory/call_history.db"))
            callHistoryDb = node;
    }
}

void BackupManifest::indexCameraRoll(_ManifestNode *node, const QString &path)
{
    static const QRegularExpression picture = pattern("^Media/DCIM/\\d+APPLE/[^/\\.]+(\\.[^/\\.]+)");
    static const QRegularExpression metaThumb = pattern("^Media/PhotoData/MetaData/DCIM/\\d+APPLE/([^/\\.]+)(\\.[^/\\.]+)");
    static const QRegularExpression thmbThumb = pattern("^Media/DCIM/\\.THMB/[^/]+/\\d+APPLE___([^/\\.]+)(\\.[^/\\.]+)");

    // The patterns are tried only on their common start: most records of a large backup fail it.
    if (!path.startsWith(QLatin1String("Media/"), Qt::CaseInsensitive))
        return;
    QRegularExpressionMatch m = picture.match(path);
    if (m.hasMatch()) {
        const QString ext = m.captured(1).toLower();
        if (ext == QLatin1String(".mov"))
            videos.append(node);
        else if (ext == QLatin1String(".jpg") || ext == QLatin1String(".png"))
            photos.append(node);
        return;
    }
    m = metaThumb.match(path);
    if (m.hasMatch()) {
        if (sameText(m.captured(2), ".thm"))
            thumbnails.insert(m.captured(1), node);
        return;
    }
    m = thmbThumb.match(path);
    if (m.hasMatch()) {
        const QString ext = m.captured(2).toLower();
        if (ext == QLatin1String(".jpg") || ext == QLatin1String(".png"))
            thumbnails.insert(m.captured(1), node);
    }
}

void BackupManifest::indexHome(_ManifestNode *node, const QString &path)
{
    const std::pair<_ManifestNode **, const char *> wellKnown[] = {
        {&smsDb, "Library/SMS/sms.db"},
        {&addressBookDb, "Library/AddressBook/AddressBook.sqlitedb"},
        {&addressBookImagesDb, "Library/AddressBook/AddressBookImages.sqlitedb"},
        {&notesDb, "Library/Notes/notes.sqlite"},
        {&calendarDb, "Library/Calendar/Calendar.sqlitedb"},
        {&calendarExtrasDb, "Library/Calendar/Extras.db"},
        {&voicemailDb, "Library/Voicemail/voicemail.db"},
        {&bookmarksDb, "Library/Safari/Bookmarks.db"},
        {&callHistoryStoreData, "Library/CallHistoryDB/CallHistory.storedata"},
    };
    for (const auto &slot : wellKnown) {
        if (!*slot.first && sameText(path, slot.second)) {
            *slot.first = node;
            return;
        }
    }
    if (!path.startsWith(QLatin1String("Library/Voicemail/"), Qt::CaseInsensitive))
        return;
    static const QRegularExpression voicemail = pattern("^Library/Voicemail/(\\d+)\\.amr$");
    const QRegularExpressionMatch m = voicemail.match(path);
    if (m.hasMatch())
        voicemails.insert(m.captured(1).toInt(), node);
}

void BackupManifest::indexMedia(_ManifestNode *node, const QString &path)
{
    if (!recordingsDb && sameText(path, "Media/Recordings/Recordings.db")) {
        recordingsDb = node;
        return;
    }
    const bool isFile = !node->record.isDirectory();
    if (path.startsWith(QLatin1String("Library/SMS/"), Qt::CaseInsensitive)) {
        if (!isFile)
            return;
        static const QString mobile = QStringLiteral("/var/mobile/");
        const int preview = path.lastIndexOf(QLatin1String("-preview"), -1, Qt::CaseSensitive);
        if (preview > 0) {
            smsFiles.insert(mobile + path.left(preview) + QLatin1String("-preview"), node);
            const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            if (fileName.contains(QLatin1String("-preview-left"), Qt::CaseInsensitive))
                smsFiles.insert(mobile + path.left(preview) + QLatin1String("-preview-left"), node);
        } else {
            const int dot = path.lastIndexOf(QLatin1Char('.'));
            smsFiles.insert(mobile + (dot > 0 ? path.left(dot) : path), node);
        }
        static const QRegularExpression part = pattern("^Library/SMS/Parts/[^/]+/[^/]+/([^/]+)$");
        static const QRegularExpression attachment = pattern("^Library/SMS/Attachments/([^/]+)/([^/]+)$");
        QRegularExpressionMatch m = part.match(path);
        if (m.hasMatch()) {
            smsParts.insert(QFileInfo(m.captured(1)).baseName(), node);
            return;
        }
        m = attachment.match(path);
        if (m.hasMatch())
            smsAttachments.insert(m.captured(1) + QLatin1Char('/') + QFileInfo(m.captured(2)).baseName(), node);
        return;
    }
    if (!path.startsWith(QLatin1String("Media/Recordings/"), Qt::CaseInsensitive))
        return;
    static const QRegularExpression recording = pattern("^Media/Recordings/([^/.]+\\.m4a)$");
    const QRegularExpressionMatch m = recording.match(path);
    if (m.hasMatch() && isFile)
        recordings.insert(m.captured(1), node);
}
