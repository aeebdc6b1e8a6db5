// bench_contacts_page [contacts [portraits]]
//
// Generates a local contacts database (default 5 000 contacts, each with a JPEG portrait, a name,
// two phones, an e-mail, an address and a company; the portraits repeat after 64 different ones,
// or after the number given) and prints, each beside its baseline from the same run:
//   filling the page (ContactsMainForm on the database) vs the sqlite3 shell reading the same
//   rows with the store's own statement (aim: within 3x);
//   painting the contact list page by page, portraits decoded as they come into view, vs a
//   QTreeView over a QStandardItemModel of the same texts and icons (aim: within 2x).
// The fill is also timed over the same contacts without portraits, and beside the shell reading
// only the columns the list reads (the page leaves the portrait bytes in the store until its card,
// an edit or a command needs them).

#include "ContactsMainForm.h"
#include "EntityType.h"
#include "ItemModelMain.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"
#include "MyTreeView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <sys/resource.h>

namespace {

// The statement LocalContactsDb::getContacts runs: every row with every column.
const char* const kReaderStatement =
    "select d.*,c.full_name,c.src_id as csrc_id from data as d inner join contact as c on d.contact_id=c._id"
    " order by d.contact_id, d.type, d._id;";
// The one the page's list runs: the same rows without the photo bytes.
const char* const kListStatement =
    "select d._id,d.type,d.contact_id,d.src_id,d.data1,d.data2,d.data3,d.data4,d.data5,d.data6,d.data7,d.data8,"
    "d.data9,d.data10,d.data11,d.data12,d.data13,d.data14,c.full_name,c.src_id as csrc_id from data as d inner join "
    "contact as c on d.contact_id=c._id order by d.contact_id, d.type, d._id;";

pim::_Entity row(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    pim::_Entity entity;
    for (const auto& [column, value] : values)
        entity.values.insert(QString::fromLatin1(column), value);
    return entity;
}

// A camera-sized portrait as a device keeps it: a JPEG of a head and shoulders on a coloured
// ground, with some grain so the bytes are not trivially small.
QByteArray portrait(int seed)
{
    QImage image(320, 320, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 90, 200));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv(seed * 53 % 360, 60, 240));
    painter.drawEllipse(QPoint(160, 130), 70, 80);
    painter.drawEllipse(QPoint(160, 330), 130, 110);
    for (int i = 0; i < 400; ++i)
        image.setPixel((i * 7919 + seed * 31) % 320, (i * 104729 + seed) % 320, qRgb(i % 256, seed % 256, 128));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// The portraits repeat after portraitCount different ones; with none, the contacts have no portrait.
void fillDatabase(const QString& file, int count, int portraitCount)
{
    QList<QByteArray> portraits;
    for (int i = 0; i < portraitCount; ++i)
        portraits << portrait(i);
    LocalContactsDb store(file, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    store.beginTran();
    for (int i = 0; i < count; ++i) {
        const QString given = QStringLiteral("Given%1").arg(i);
        const QString family = QStringLiteral("Family%1").arg(i % 997);
        pim::_Contact contact(0, QString(), given + QLatin1Char(' ') + family);
        store.insertContact(contact);
        QList<QPair<int, pim::_Entity>> rows{
            {pim::ENTITY_NAME, row({{"data1", contact.fullName}, {"data2", given}, {"data3", family}})},
            {pim::ENTITY_PHONE,
             row({{"data1", QStringLiteral("+1 555 %1").arg(i, 7, 10, QLatin1Char('0'))}, {"data2", 2}})},
            {pim::ENTITY_PHONE,
             row({{"data1", QStringLiteral("+1 666 %1").arg(i, 7, 10, QLatin1Char('0'))}, {"data2", 1}})},
            {pim::ENTITY_EMAIL, row({{"data1", QStringLiteral("p%1@example.org").arg(i)}, {"data2", 1}})},
            {pim::ENTITY_POSTAL,
             row({{"data1", QStringLiteral("%1 Harbour Road, Springfield").arg(i % 400 + 1)}, {"data2", 1}})},
            {pim::ENTITY_ORGANIZATION, row({{"data1", QStringLiteral("Company %1").arg(i % 50)}})},
        };
        if (!portraits.isEmpty())
            rows.append({pim::ENTITY_PHOTO, row({{"data15", portraits.at(i % portraits.size())}})});
        for (auto& [type, entity] : rows)
            store.insertDataRow(contact.id, type, entity);
    }
    store.endTran(true);
    store.close();
}

// Wall-clock and CPU milliseconds of one step. On a loaded machine the wall clock mostly measures
// the wait for a core, so both are printed; CPU time counts this process, or the children reaped
// during the step.
struct Cost
{
    qint64 wall = 0;
    qint64 cpu = 0;
};

qint64 cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template <typename Step> Cost measure(int who, Step step)
{
    QElapsedTimer timer;
    const qint64 cpu = cpuMs(who);
    timer.start();
    step();
    return {timer.elapsed(), cpuMs(who) - cpu};
}

Cost run(const QString& program, const QStringList& args)
{
    return measure(RUSAGE_CHILDREN, [&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, args);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw std::runtime_error(program.toStdString() +
                                     " failed: " + process.readAllStandardError().toStdString());
    });
}

// Scrolls the view through its rows a viewport at a time, painting each.
Cost paintPages(QTreeView* view, int* pages)
{
    QScrollBar* bar = view->verticalScrollBar();
    const int step = std::max(1, bar->pageStep());
    return measure(RUSAGE_SELF, [&] {
        int p = 0;
        for (; p * step <= bar->maximum() + step - 1; ++p) {
            bar->setValue(p * step);
            view->viewport()->repaint();
        }
        *pages = p;
    });
}

QString ratio(qint64 a, qint64 b)
{
    return QString::number(double(a) / double(std::max<qint64>(b, 1)), 'f', 2);
}

// "1234 ms (cpu 1000 ms)"
QString figure(const Cost& cost)
{
    return QStringLiteral("%1 ms (cpu %2 ms)").arg(cost.wall).arg(cost.cpu);
}

// "ratio 1.20 (cpu 1.10)"
QString ratios(const Cost& a, const Cost& b)
{
    return QStringLiteral("ratio %1 (cpu %2)").arg(ratio(a.wall, b.wall), ratio(a.cpu, b.cpu));
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args.at(1).toInt() : 5000;
    const int portraitCount = args.size() > 2 ? args.at(2).toInt() : 64;
    QTextStream out(stdout);
    try {
        QTemporaryDir dir;
        if (!dir.isValid() || count <= 0 || portraitCount <= 0)
            throw std::runtime_error("usage: bench_contacts_page [contacts > 0 [portraits > 0]]");
        QTemporaryDir bare;
        const QString database = dir.filePath(QStringLiteral("contacts.db"));
        const QString bareDatabase = bare.filePath(QStringLiteral("contacts.db"));
        fillDatabase(database, count, portraitCount);
        fillDatabase(bareDatabase, count, 0);
        // Warm the file cache for both readers alike.
        const QString statement = QString::fromLatin1(kReaderStatement);
        run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, statement});
        const Cost shellRead = run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, statement});
        const Cost shellListRead =
            run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, QString::fromLatin1(kListStatement)});
        run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), bareDatabase, statement});
        const Cost bareShellRead = run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), bareDatabase, statement});

        // Any box the page shows is closed as it comes.
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->close();
            }
        });
        boxes.start(0);

        _RootDeviceItemNode root;
        _LocalDbItemNode bareNode(QDir(bare.path()), std::array<qint64, _LocalDbItemNode::CountCount>{}, nullptr);
        const Cost bareFill = measure(RUSAGE_SELF, [&] { ContactsMainForm page(&bareNode, &root); });
        _LocalDbItemNode node(QDir(dir.path()), std::array<qint64, _LocalDbItemNode::CountCount>{}, nullptr);
        std::unique_ptr<ContactsMainForm> filled;
        const Cost fill = measure(RUSAGE_SELF, [&] { filled = std::make_unique<ContactsMainForm>(&node, &root); });
        ContactsMainForm& page = *filled;
        page.resize(1000, 700);
        page.show();
        if (!QTest::qWaitForWindowExposed(&page))
            throw std::runtime_error("the page was not shown");

        auto* list = page.findChild<MyTreeView*>(QStringLiteral("treeContacts"));
        int pages = 0;
        const Cost paint = paintPages(list, &pages);

        // The baseline holds what the list showed: its texts and its decoded icons.
        QAbstractItemModel* model = list->model();
        QStandardItemModel plain(model->rowCount(), model->columnCount());
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < model->columnCount(); ++c) {
                const QModelIndex index = model->index(r, c);
                auto* item = new QStandardItem(index.data().toString());
                item->setSizeHint(index.data(Qt::SizeHintRole).toSize());
                const QVariant icon = index.data(Qt::DecorationRole);
                if (icon.isValid())
                    item->setIcon(QIcon(QPixmap::fromImage(icon.value<QImage>())));
                plain.setItem(r, c, item);
            }
        }
        QTreeView baseline;
        baseline.setModel(&plain);
        baseline.setUniformRowHeights(list->uniformRowHeights());
        baseline.setIndentation(0);
        baseline.resize(list->size());
        baseline.show();
        if (!QTest::qWaitForWindowExposed(&baseline))
            throw std::runtime_error("the baseline view was not shown");
        int baselinePages = 0;
        const Cost paintBaseline = paintPages(&baseline, &baselinePages);
        // Once more, portraits already decoded: what scrolling back costs.
        const Cost repaint = paintPages(list, &pages);

        out << "contacts listed:   " << model->rowCount() << ", " << std::min(portraitCount, count)
            << " different portraits (database " << QFileInfo(database).size() / 1024 << " KiB)\n"
            << "fill the page:     " << figure(fill) << "   sqlite3 shell: " << figure(shellRead) << "   "
            << ratios(fill, shellRead) << " (aim 3)\n"
            << "  list columns:    sqlite3 shell: " << figure(shellListRead) << "   " << ratios(fill, shellListRead)
            << "\n"
            << "  no portraits:    " << figure(bareFill) << "   sqlite3 shell: " << figure(bareShellRead) << "   "
            << ratios(bareFill, bareShellRead) << "\n"
            << "paint " << pages << " pages:   " << figure(paint) << "   QStandardItemModel, " << baselinePages
            << " pages: " << figure(paintBaseline) << "   " << ratios(paint, paintBaseline) << " (aim 2)\n"
            << "paint them again:  " << figure(repaint) << "   " << ratios(repaint, paintBaseline) << "\n";
    } catch (const std::exception& e) {
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
