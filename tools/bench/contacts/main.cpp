// bench_contacts [count]: times LocalContactsDb::saveContact for `count` contacts of five rows
// (name, two phones, e-mail, note) into an empty store, then the same contacts again into the
// filled store (every one merges, nothing is written), and prints both beside the sqlite3 shell
// running the first pass's inserts as one transaction over the same schema, with the ratio of the
// first pass to the shell.

#include "EntityType.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// Builds one data row by inserting each (column, value) pair into entity.values under its column
// name, so the store and the baseline script see the same column names.
pim::_Entity row(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    pim::_Entity entity;
    for (const auto& [key, value] : values)
        entity.values.insert(QLatin1String(key), value);
    return entity;
}

// Makes each contact with id 0, an empty source id and five rows: one name, two phones, one
// e-mail, one note. Family names repeat every 997 contacts, so contacts 5 and 1002 are both
// "Family5", but given names stay distinct.
QList<pim::_Contact> makeContacts(int count)
{
    QList<pim::_Contact> contacts;
    contacts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString first = QStringLiteral("Given%1").arg(i);
        const QString last = QStringLiteral("Family%1").arg(i % 997);
        pim::_Contact contact(0, QString(), first + QLatin1Char(' ') + last);
        contact.entities[pim::ENTITY_NAME].append(
            row({{"data1", contact.fullName}, {"data2", first}, {"data3", last}}));
        contact.entities[pim::ENTITY_PHONE].append(
            row({{"data1", QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0'))}, {"data2", 2}}));
        contact.entities[pim::ENTITY_PHONE].append(
            row({{"data1", QStringLiteral("+1666%1").arg(i, 7, 10, QLatin1Char('0'))}, {"data2", 1}}));
        contact.entities[pim::ENTITY_EMAIL].append(
            row({{"data1", QStringLiteral("p%1@example.org").arg(i)}, {"data2", 1}}));
        contact.entities[pim::ENTITY_NOTE].append(row({{"data1", QStringLiteral("Met at event %1").arg(i)}}));
        contacts.append(contact);
    }
    return contacts;
}

// Wraps every save in one beginTran/endTran(true) pair, so the figure covers a single transaction
// including its commit, and returns elapsed seconds.
double saveAll(LocalContactsDb& store, const QList<pim::_Contact>& contacts, int* merged)
{
    QElapsedTimer timer;
    timer.start();
    store.beginTran();
    *merged = 0;
    for (const pim::_Contact& contact : contacts) {
        // stored and wasMerged are the call's outputs, made fresh for each contact; stored is not
        // used afterwards.
        pim::_Contact stored;
        bool wasMerged = false;
        store.saveContact(contact, stored, wasMerged);
        *merged += wasMerged ? 1 : 0;
    }
    store.endTran(true);
    return timer.nsecsElapsed() / 1e9;
}

// Turns any value into an SQL string literal by doubling single quotes, so O'Hara becomes
// 'O''Hara' and the number 2 becomes '2'.
QString quoted(const QVariant& value)
{
    QString text = value.toString();
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The first pass's rows as plain SQL: the schema, then one transaction of inserts.
QByteArray baselineScript(const QList<pim::_Contact>& contacts)
{
    // The schema comes from the same resource the store uses, so the shell builds the same tables
    // before the inserts.
    QFile schema(QStringLiteral(":res/local_contacts_db.sql"));
    schema.open(QIODevice::ReadOnly);
    QString sql = QString::fromLatin1(schema.readAll());
    sql += QLatin1String("BEGIN;\n");
    // Ids run 1, 2, 3… in list order, so each data insert below can name its contact by the id
    // given just before it.
    qint64 id = 0;
    for (const pim::_Contact& contact : contacts) {
        ++id;
        sql += QStringLiteral("insert into contact(_id,src_id,full_name) values(%1,'',%2);\n")
                   .arg(id)
                   .arg(quoted(contact.fullName));
        // One insert per entity: its value keys become the column list and the entity-map key
        // becomes type. The name row of contact 1 gives columns data1,data2,data3 with values
        // 'Given0 Family0','Given0','Family0'.
        for (auto it = contact.entities.cbegin(); it != contact.entities.cend(); ++it) {
            for (const pim::_Entity& entity : it.value()) {
                QStringList columns, values;
                for (auto v = entity.values.cbegin(); v != entity.values.cend(); ++v) {
                    columns.append(v.key());
                    values.append(quoted(v.value()));
                }
                sql += QStringLiteral("insert into data(contact_id,type,src_id,%1) values(%2,%3,'',%4);\n")
                           .arg(columns.join(QLatin1Char(',')))
                           .arg(id)
                           .arg(it.key())
                           .arg(values.join(QLatin1Char(',')));
            }
        }
    }
    sql += QLatin1String("COMMIT;\n");
    return sql.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The first argument is the contact count, 10000 by default; std::atoi yields 0 for text that
    // is not a number.
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const QList<pim::_Contact> contacts = makeContacts(count);

    // The store file is new in a fresh temporary folder, so the first pass starts from an empty
    // store.
    LocalContactsDb store(dir.filePath(QStringLiteral("contacts.db")),
                          QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    int merged = 0;
    const double empty = saveAll(store, contacts, &merged);
    std::printf("saveContact, %d contacts of 5 rows into an empty store: %.3f s (%d merged)\n", count, empty, merged);
    // Same contacts again: the merged count now shows how many matched what the first pass stored.
    const double filled = saveAll(store, contacts, &merged);
    std::printf("saveContact, the same again into the filled store:      %.3f s (%d merged)\n", filled, merged);

    const QString scriptPath = dir.filePath(QStringLiteral("baseline.sql"));
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly) || script.write(baselineScript(contacts)) < 0)
        return 1;
    script.close();
    QProcess shell;
    // The script reaches the shell on standard input. The timer starts before start(), so shell
    // start-up and parsing are in the figure.
    shell.setStandardInputFile(scriptPath);
    QElapsedTimer timer;
    timer.start();
    shell.start(QStringLiteral("sqlite3"), {dir.filePath(QStringLiteral("baseline.db"))});
    // Waits at most 600000 ms, ten minutes; a timeout or a nonzero exit code counts as failure.
    if (!shell.waitForFinished(600000) || shell.exitCode() != 0) {
        std::printf("sqlite3 failed: %s\n", shell.readAllStandardError().constData());
        return 1;
    }
    const double shellTime = timer.nsecsElapsed() / 1e9;
    std::printf("sqlite3 shell, the same inserts in one transaction:     %.3f s\n", shellTime);
    // std::max keeps the divisor above zero if the shell time rounds to nothing.
    std::printf("ratio saveContact into the empty store / shell:         %.2f\n", empty / std::max(shellTime, 1e-9));
    return 0;
}
