#pragma once

// English display texts of the type codes of typed contact rows ("data2", and "data5" of
// messaging rows). Each table is built once, on its first use from any thread, and returned as an
// implicitly shared copy: changing a copy leaves the table as it is. Code 0 is "Other"; a code a
// table does not list has no text (lookups give the empty text).

#include <QMap>
#include <QString>

namespace pim {

QMap<int, QString> organizationTypeLabels();
QMap<int, QString> imTypeLabels();
QMap<int, QString> eventTypeLabels();
QMap<int, QString> postalTypeLabels();
QMap<int, QString> emailTypeLabels();
QMap<int, QString> websiteTypeLabels();
QMap<int, QString> nicknameTypeLabels();
QMap<int, QString> imProtocolLabels();
QMap<int, QString> relationTypeLabels();
QMap<int, QString> phoneTypeLabels();

} // namespace pim
