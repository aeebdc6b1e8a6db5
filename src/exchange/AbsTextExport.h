#pragma once

#include "ExportFile.h"

#include <AbsFormatExport.h>
#include <Contact.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// A contact list as a table: one column per distinct label that any contact's rows give ("Tel:"
// and the phone type label, "Addr:Home:Street", "First Name", ...), ranked by columnOrder and,
// within a rank, by label; a header, then one row per contact. A contact's second and later rows
// of one label fill numbered columns ("Tel:Work 2", "Addr:Home 2:Street"), ranked right after the
// first, so no value is lost. A contact without name parts keeps its full name in "Full Name",
// unless it is a company card (the full name is its company), which "Company" names. A date
// without a year is written without the phone's placeholder year ("--05-17"). Subclasses encode
// the header and a row. The contact list is not owned and must not change before end(). Used
// from one thread; errors as ExportFile's.
class AbsTextExport : public AbsFormatExport<const pim::_Contact>
{
public:
    AbsTextExport(const QString& path, const QList<pim::_Contact>* contacts);

    void begin() override;
    void exportItem(const pim::_Contact& contact) override;
    void end() override;
    void markFailed() override { m_file.markFailed(); }

    // Tests: write to DEVICE instead of the file.
    void setDeviceForTest(QIODevice* device) { m_file.setDeviceForTest(device); }

    static int columnOrder(const QString& label);
    static bool columnLess(const QString& a, const QString& b);

    // The (label, value) pairs one row of TYPE gives.
    static QList<QPair<QString, QString>> rowColumns(int type, const pim::_Entity& row);
    // The (label, value) pairs of a whole contact, numbered labels included.
    static QList<QPair<QString, QString>> contactColumns(const pim::_Contact& contact);

    // A stored date as the table holds it: a date without a year as "--MM-dd", any other as stored.
    static QString dateText(const QString& stored);

    static QString telColumn(const pim::_Entity& row);
    static QString emailColumn(const pim::_Entity& row);
    static QString dateColumn(const pim::_Entity& row);
    static QString imColumn(const pim::_Entity& row);
    static QString relColumn(const pim::_Entity& row);
    static QString urlColumn(const pim::_Entity& row);
    static QString addrCountryColumn(const pim::_Entity& row);
    static QString addrStateColumn(const pim::_Entity& row);
    static QString addrCityColumn(const pim::_Entity& row);
    static QString addrStreetColumn(const pim::_Entity& row);
    static QString addrPostcodeColumn(const pim::_Entity& row);

protected:
    const QList<pim::_Contact>& contacts() const { return *m_contacts; }

    // The encoded header line, line end included.
    virtual QByteArray writeHeader(const QStringList& labels) = 0;
    // The encoded line of COUNT values in column order, line end included.
    virtual QByteArray writeRow(const QString* values, int count) = 0;

private:
    ExportFile m_file;
    const QList<pim::_Contact>* m_contacts;
    QMap<QString, int> m_columnIndex;
};
