#include "CountryLibDb.h"

#include <DataFolders.h>
#include <RegularFile.h>

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QUuid>

#include <stdexcept>

namespace {

const char kResource[] = ":res/countries.db";

[[noreturn]] void throwText(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

} // namespace

CountryLibDb::CountryLibDb(const QString& mcc) : homeMcc(mcc) {}

CountryLibDb::~CountryLibDb() = default;

void CountryLibDb::open()
{
    if (isOpen())
        return;
    const QString path = dataDir().filePath(QStringLiteral("countries.db"));
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        copyResource(path);
    openDatabaseFile(*this, path, 2);
    try {
        // A lookup without a row gives the home country as it stands: none, until found here.
        home = _CountryInfo();
        home = countryByMcc(homeMcc);
        if (!m_homeSn.isEmpty())
            home = countryBySn(m_homeSn);
    } catch (...) {
        // A file that is no country database stays closed, so every later operation fails the
        // same way instead of working on an empty home country.
        close();
        throw;
    }
}

// Copies under a temporary name and renames, so a copy that fails midway (a full disk) leaves
// no truncated "countries.db" behind that would be kept for good.
void CountryLibDb::copyResource(const QString& path)
{
    QFile source(QString::fromLatin1(kResource));
    if (!source.exists())
        throwText(QStringLiteral("can not find :res/countries.db."));
    const QString temporary =
        path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    QFile target(temporary);
    QString error;
    if (!source.open(QIODevice::ReadOnly)) {
        error = source.errorString();
    } else if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = target.errorString();
    } else {
        while (error.isEmpty() && !source.atEnd()) {
            const QByteArray chunk = source.read(64 * 1024);
            if (chunk.isEmpty() && !source.atEnd())
                error = source.errorString();
            else if (target.write(chunk) != chunk.size())
                error = target.errorString();
        }
        if (error.isEmpty() && !target.flush())
            error = target.errorString();
        target.close();
        if (error.isEmpty() && target.error() != QFileDevice::NoError)
            error = target.errorString();
        // Resource files read as read-only; the copy is ours to write.
        if (error.isEmpty() && !target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            error = target.errorString();
        // rename never replaces: a file another instance put there meanwhile wins.
        if (error.isEmpty() && !QFile::rename(temporary, path) && !QFileInfo::exists(path))
            error = QStringLiteral("can not rename %1").arg(temporary);
    }
    QFile::remove(temporary);
    if (!error.isEmpty())
        throwText(QStringLiteral("can not create %1. %2").arg(path, error));
}

void CountryLibDb::setHomeSn(const QString& sn)
{
    m_homeSn = sn;
    // The next operation opens again and looks the home country up afresh.
    close();
}

const _CountryInfo& CountryLibDb::homeCountry()
{
    open();
    return home;
}

_CountryInfo CountryLibDb::countryByMcc(const QString& mcc, bool* found)
{
    open();
    Sqlite3Sql sql(
        QStringLiteral("select c.* from mmc_sn as m inner join countries as c on m.[sn] = c.sn and m.mmc=?"));
    sql.addTextParam(mcc);
    return firstCountry(queryThrow(sql), found);
}

_CountryInfo CountryLibDb::countryBySn(const QString& sn, bool* found)
{
    open();
    Sqlite3Sql sql(QStringLiteral("select * from countries where sn=?"));
    sql.addTextParam(sn.toUpper());
    return firstCountry(queryThrow(sql), found);
}

_CountryInfo CountryLibDb::firstCountry(Sqlite3Cursor cursor, bool* found)
{
    const bool hasRow = cursor.moveNext();
    if (found)
        *found = hasRow;
    return hasRow ? readCountry(cursor) : home;
}

_CountryInfo CountryLibDb::readCountry(const Sqlite3Cursor& cursor)
{
    _CountryInfo country;
    country.sn = cursor.getText(QStringLiteral("sn"));
    country.name = cursor.getText(QStringLiteral("n"));
    country.localName = cursor.getText(QStringLiteral("ln"));
    country.phonePrefix = cursor.getText(QStringLiteral("pnum"));
    country.mccList = cursor.getText(QStringLiteral("mmc"));
    country.numberLengths = cursor.getText(QStringLiteral("numc"));
    country.mobilePattern = QStringLiteral("^") + cursor.getText(QStringLiteral("r1")) + QStringLiteral("$");
    return country;
}
