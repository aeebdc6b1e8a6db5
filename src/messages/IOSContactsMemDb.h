#pragma once

#include <AbsDb.h>
#include <CountryInfo.h>

#include <QByteArray>
#include <QDir>
#include <QString>

// A contact found by number: empty texts and bytes when the number is not indexed.
struct _ContactLookup
{
    QString first;
    QString middle;
    QString last;
    QByteArray photo;
};

// "ct-phone.db" in a message database folder: canonical phone numbers and e-mail addresses (in
// Unicode's composed form) to the name parts and thumbnail of an address-book person, derived
// from the folder's
// "file-relay/var/mobile/Library/AddressBook/" databases. Numbers are read in the home country
// (homeMcc, or the ISO code given to setHomeSn). open() rebuilds it only when the address book
// (its "-wal" file when there is one) is newer than the index, when the index was built with
// other number keys (its user_version stamp, kE164KeyVersion) or for another home country (its
// table home_country, the ISO code or "" for none), then opens it read-only; without an address
// book it stays closed and touches no file.
// A rebuild is made in a temporary file that replaces "ct-phone.db" only once complete, with the
// address book's time on it; a failed one removes it (and the older index), so the next open
// builds again. Errors are std::runtime_error. Threads: one at a time.
class IOSContactsMemDb : public AbsDb
{
public:
    IOSContactsMemDb(const QDir& databaseFolder, const QString& mcc);
    ~IOSContactsMemDb() override;

    void open() override;
    // Reads numbers in the country of this ISO code instead of homeMcc's (for a reader given no
    // mobile country code: the country its database records). Closes the index, so the next
    // open checks it again.
    void setHomeSn(const QString& sn);

    // The person of an exact canonical number or e-mail address; call only while open.
    _ContactLookup lookup(const QString& number);

    QString indexPath() const;
    QString addressBookPath() const;
    QString imagesPath() const;

    const QDir folder;
    const QString homeMcc;

private:
    void rebuild(const QString& target, qint64 sourceTime, const _CountryInfo& home);

    QString m_homeSn;
};

// First, middle and last name joined by single blanks, empty parts left out.
QString contactDisplayName(const _ContactLookup& contact);
