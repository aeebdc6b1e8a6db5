// bench_models [--messages N] [--photos N] [--contacts N]
//
// Builds its data: N messages (default 100 000) read from a variant-B sms.db that
// tools/sampledata/smsdb.py generates, N photos (default 10 000) with 128x128 JPEG thumbnails
// written here, N contacts (default 5 000) with photos. Then it times, for the message, contact
// and photo models, two data() sweeps over every row, column and role that QStyledItemDelegate
// asks to paint and size a cell, and pages an offscreen 1000x700 icon view through the photos,
// forward and back. Beside each, the same work over a QStandardItemModel that holds the finished
// texts, brushes, sizes and images is the baseline.

#include "EntityType.h"
#include "IOS6MessageDb.h"
#include "ItemModelContacts.h"
#include "ItemModelPhotoIcon.h"
#include "ItemModelSms.h"
#include "MsgHelpers.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <stdexcept>

namespace {

// The roles that sweep asks of each cell and that finishedCopy stores, so the model and its
// baseline answer the same requests.
const QList<int> kDelegateRoles{Qt::SizeHintRole,   Qt::FontRole,       Qt::TextAlignmentRole, Qt::ForegroundRole,
                                Qt::CheckStateRole, Qt::DecorationRole, Qt::DisplayRole,       Qt::BackgroundRole};

// Throws with the child's stderr if it did not finish, crashed or exited nonzero. Stdout is
// discarded, so the generator's output does not build up in this process.
void run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
}

// Converting from nanoseconds keeps fractions of a millisecond, so a fast baseline sweep is not
// rounded down to 0 and does not skew the ratio.
double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Every cell of a flat model, every delegate role; returns the milliseconds taken.
double sweep(const QAbstractItemModel& model)
{
    QElapsedTimer timer;
    timer.start();
    // Counts the valid answers. The count only grows from zero, so the check at the end never
    // throws; it exists only so that the count, and through it each data() result, is used.
    qsizetype touched = 0;
    // Only top-level rows under the root index are visited; child rows are never reached.
    const int rows = model.rowCount(), columns = model.columnCount();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model.index(row, column);
            for (int role : kDelegateRoles)
                touched += model.data(index, role).isValid() ? 1 : 0;
        }
    if (touched < 0)
        throw std::logic_error("unreachable");
    return msSince(timer);
}

// A copy holding the finished values of every delegate role.
std::unique_ptr<QStandardItemModel> finishedCopy(const QAbstractItemModel& model)
{
    // This is a third untimed pass over the model's data. Roles answered with an invalid QVariant
    // are not stored, so the copy's item falls back to its own default for them.
    const int rows = model.rowCount(), columns = model.columnCount();
    auto copy = std::make_unique<QStandardItemModel>(rows, columns);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            auto* item = new QStandardItem;
            const QModelIndex index = model.index(row, column);
            for (int role : kDelegateRoles) {
                const QVariant value = model.data(index, role);
                if (value.isValid())
                    item->setData(value, role);
            }
            // setItem gives the copy ownership of item.
            copy->setItem(row, column, item);
        }
    return copy;
}

// Encodes a solid-colour image at quality 85 into memory; the result is the file's bytes.
QByteArray jpeg(const QColor& colour, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 85))
        throw std::runtime_error("cannot encode a JPEG");
    return bytes;
}

// Pages the view down to the end and back up, painting each page; returns the milliseconds.
double page(QListView& view)
{
    // Forward: the bar goes to 0, step, 2×step and so on, up to maximum. Back: it goes from
    // maximum downward by step. With maximum 2500 and step 700 the values are 0, 700, 1400, 2100,
    // then 2500, 1800, 1100, 400.
    QElapsedTimer timer;
    timer.start();
    QScrollBar* bar = view.verticalScrollBar();
    const int step = std::max(1, bar->pageStep());
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        view.viewport()->repaint();
    }
    for (int value = bar->maximum(); value >= 0; value -= step) {
        bar->setValue(value);
        view.viewport()->repaint();
    }
    return msSince(timer);
}

// IconMode with uniform item sizes lays out a grid from one item's size. Adjust re-lays the items
// when the view is resized.
void configure(QListView& view, QAbstractItemModel* model)
{
    view.setViewMode(QListView::IconMode);
    view.setUniformItemSizes(true);
    view.setResizeMode(QListView::Adjust);
    view.setModel(model);
    view.resize(1000, 700);
    view.show();
    // Processing events lets the show and the first layout happen here, outside the timed paging.
    QCoreApplication::processEvents();
}

// first and second are the model's first and second sweeps. baseline is the copy's second sweep.
struct Figures
{
    QString name;
    double first = 0, second = 0, baseline = 0;
};

// The copy is handed back for the photos, whose finished images are large.
Figures sweepBoth(const QString& name, const QAbstractItemModel& model,
                  std::unique_ptr<QStandardItemModel>* keep = nullptr)
{
    // The first sweep meets the model cold and the second meets it after one full pass. The copy
    // gets one untimed sweep so that its timed sweep is also a second pass.
    Figures f{name};
    f.first = sweep(model);
    f.second = sweep(model);
    auto copy = finishedCopy(model);
    sweep(*copy);
    f.baseline = sweep(*copy);
    // Without keep, the copy is destroyed on return.
    if (keep)
        *keep = std::move(copy);
    return f;
}

// If the flag is absent, the fallback is returned. If the flag is present with a missing,
// non-numeric or non-positive value, the usage error is thrown: "--photos 0" throws, and so does a
// trailing "--photos", whose value reads as 0 with ok false.
int intOption(const QStringList& args, const QString& name, int fallback)
{
    const int at = int(args.indexOf(name));
    if (at < 0)
        return fallback;
    bool ok = false;
    const int value = at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
    if (!ok || value <= 0)
        throw std::runtime_error("usage: bench_models [--messages N] [--photos N] [--contacts N]");
    return value;
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

QString ratio(double ours, double baseline)
{
    // The baseline is clamped to 1e-3 ms, so a baseline of 0 cannot divide by zero.
    return QString::number(ours / std::max(baseline, 1e-3), 'f', 2);
}

} // namespace

int main(int argc, char* argv[])
{
    // The offscreen platform lets the views be built and painted without a display, unless a
    // platform was already chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        const QStringList args = app.arguments();
        const int messageCount = intOption(args, QStringLiteral("--messages"), 100000);
        const int photoCount = intOption(args, QStringLiteral("--photos"), 10000);
        const int contactCount = intOption(args, QStringLiteral("--contacts"), 5000);
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");

        run(QStringLiteral(HC_PYTHON),
            {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/smsdb.py"), dir.path(), QStringLiteral("--layout"),
             QStringLiteral("b"), QStringLiteral("--messages"), QString::number(messageCount)});
        // Reads chat 0's messages into store, which is keyed; the model gets them as a list sorted
        // by sortMessages.
        IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
        MsgStorePtr store = newMsgStore();
        db.messages(store, 0);
        MsgMessageList messages = store->messages.values();
        sortMessages(messages);
        ItemModelSms sms;
        sms.setMessages(messages);

        QList<pim::_Contact> contacts;
        // Contacts alternate between these two encoded photos by i % 2, so there are only two
        // distinct photo buffers.
        const QByteArray photoBytes[] = {jpeg(Qt::darkCyan, QSize(120, 160)), jpeg(Qt::darkRed, QSize(160, 160))};
        for (int i = 0; i < contactCount; ++i) {
            pim::_Contact c(i + 1, QString(), QStringLiteral("Person %1").arg(i, 5, 10, QLatin1Char('0')));
            pim::_Entity phone, mail, picture;
            phone.values.insert(QStringLiteral("data1"), QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')));
            phone.values.insert(QStringLiteral("data2"), 2);
            mail.values.insert(QStringLiteral("data1"), QStringLiteral("p%1@example.org").arg(i));
            picture.values.insert(QStringLiteral("data15"), photoBytes[i % 2]);
            c.entities[pim::ENTITY_PHONE] = {phone};
            c.entities[pim::ENTITY_EMAIL] = {mail};
            c.entities[pim::ENTITY_PHOTO] = {picture};
            contacts << c;
        }
        ItemModelContacts contactModel;
        contactModel.setContacts(contacts);

        const QString thumbs = dir.filePath(QStringLiteral("thumbs"));
        if (!QDir().mkpath(thumbs))
            throw std::runtime_error("cannot make the thumbnail folder");
        ItemModelPhotoIcon photos;
        QList<ItemModelPhotoIcon::_PhotoIconItemNode*> nodes;
        // The hue wraps every 360 photos, so photo 370 is coloured like photo 10. Each thumbnail
        // is written whole, or the run stops.
        for (int i = 0; i < photoCount; ++i) {
            const QString path = QStringLiteral("%1/%2.jpg").arg(thumbs).arg(i);
            QFile file(path);
            const QByteArray bytes = jpeg(QColor::fromHsv(i % 360, 160, 200), QSize(128, 128));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                throw std::runtime_error("cannot write a thumbnail");
            _PhotoRecord p;
            // For i = 42 the name is "IMG_00042_long_name.JPG" and the path is
            // "/DCIM/100APPLE/IMG_00042_long_name.JPG".
            p.fileName = QStringLiteral("IMG_%1_long_name.JPG").arg(i, 5, 10, QLatin1Char('0'));
            p.path = QStringLiteral("/DCIM/100APPLE/") + p.fileName;
            nodes << new ItemModelPhotoIcon::_PhotoIconItemNode(p, path);
        }
        photos.appendPhotos(nodes);

        // Holds the photo baseline model for the icon view after sweepBoth returns.
        std::unique_ptr<QStandardItemModel> photoCopy;
        // A braced list is evaluated left to right, so the messages are swept first, then the
        // contacts, then the photos.
        const QList<Figures> sweeps{sweepBoth(QStringLiteral("messages"), sms),
                                    sweepBoth(QStringLiteral("contacts"), contactModel),
                                    sweepBoth(QStringLiteral("photos"), photos, &photoCopy)};

        // The photo view: thumbnails decoded on the way down, kept within the cache's budget.
        QListView ours, baseline;
        // The photo model's view is paged before the baseline's, in the same process.
        configure(ours, &photos);
        configure(baseline, photoCopy.get());
        const double pagedOurs = page(ours);
        const double pagedBaseline = page(baseline);

        // Only the second sweep is compared with the baseline; the first sweep is printed beside
        // it for the cold cost.
        out << "rows: " << messages.size() << " messages, " << contactModel.rowCount() << " contacts, "
            << photos.rowCount() << " photos\n";
        for (const Figures& f : sweeps)
            out << "data() sweep " << f.name << ": first " << ms(f.first) << ", second " << ms(f.second)
                << ", QStandardItemModel " << ms(f.baseline) << ", ratio " << ratio(f.second, f.baseline) << "\n";
        out << "photo paging: " << ms(pagedOurs) << ", QStandardItemModel " << ms(pagedBaseline) << ", ratio "
            << ratio(pagedOurs, pagedBaseline) << "\n";
    } catch (const std::exception& e) {
        // Option errors and child failures are printed to stdout, and the exit code is 1.
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
