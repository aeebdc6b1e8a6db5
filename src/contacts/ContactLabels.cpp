/*
 * Holds the English label tables for the type codes of contact rows. Each table is a
 * function-local constant map returned by value, so every caller sees the same entries. Lookups
 * elsewhere use QMap::value, so a code a table lacks reads as the empty text.
 */
#include "ContactLabels.h"

// Function-local statics: C++ initialises each once, safely when two threads make the first call.

namespace pim {

// Organization rows have one named code, 1 for Work; any other nonzero code, such as 2, reads as
// the empty text.
QMap<int, QString> organizationTypeLabels()
{
    static const QMap<int, QString> table{{1, QStringLiteral("Work")}, {0, QStringLiteral("Other")}};
    return table;
}

// Messaging row types use the same codes and texts as postal rows: Home 1, Work 2, Other 0.
QMap<int, QString> imTypeLabels()
{
    static const QMap<int, QString> table{
        {1, QStringLiteral("Home")}, {2, QStringLiteral("Work")}, {0, QStringLiteral("Other")}};
    return table;
}

// Event codes skip 2, so a row coded 2 gets the empty label; a birthday is 3.
QMap<int, QString> eventTypeLabels()
{
    static const QMap<int, QString> table{
        {1, QStringLiteral("Anniversary")}, {3, QStringLiteral("Birthday")}, {0, QStringLiteral("Other")}};
    return table;
}

QMap<int, QString> postalTypeLabels()
{
    static const QMap<int, QString> table{
        {1, QStringLiteral("Home")}, {2, QStringLiteral("Work")}, {0, QStringLiteral("Other")}};
    return table;
}

// Email code 3 is absent because Mobile is 4, so a row coded 3 reads as the empty text.
QMap<int, QString> emailTypeLabels()
{
    static const QMap<int, QString> table{{1, QStringLiteral("Home")},
                                          {2, QStringLiteral("Work")},
                                          {4, QStringLiteral("Mobile")},
                                          {0, QStringLiteral("Other")}};
    return table;
}

// Code 1 reads "Home page" and code 4 plain "Home"; they are separate entries, not one entry under
// two codes.
QMap<int, QString> websiteTypeLabels()
{
    static const QMap<int, QString> table{{1, QStringLiteral("Home page")}, {2, QStringLiteral("Blog")},
                                          {3, QStringLiteral("Profile")},   {4, QStringLiteral("Home")},
                                          {5, QStringLiteral("Work")},      {6, QStringLiteral("FTP")},
                                          {0, QStringLiteral("Other")}};
    return table;
}

// Codes 2 and 0 both read "Other", so the text alone cannot tell them apart.
QMap<int, QString> nicknameTypeLabels()
{
    static const QMap<int, QString> table{{1, QStringLiteral("Default")},  {2, QStringLiteral("Other")},
                                          {3, QStringLiteral("Maiden")},   {4, QStringLiteral("Short")},
                                          {5, QStringLiteral("Initials")}, {0, QStringLiteral("Other")}};
    return table;
}

// Keyed by the protocol code in a messaging row's "data5", not by its type code; 0 reads Other,
// and any code above 11 reads as the empty text.
QMap<int, QString> imProtocolLabels()
{
    static const QMap<int, QString> table{
        {1, QStringLiteral("AIM")},        {2, QStringLiteral("MSN")},       {3, QStringLiteral("Yahoo")},
        {4, QStringLiteral("Skype")},      {5, QStringLiteral("QQ")},        {6, QStringLiteral("Google Talk")},
        {7, QStringLiteral("ICQ")},        {8, QStringLiteral("Jabber")},    {9, QStringLiteral("Net Meeting")},
        {10, QStringLiteral("Gadu Gadu")}, {11, QStringLiteral("Facebook")}, {0, QStringLiteral("Other")}};
    return table;
}

// Relation codes run from 1 to 14 without gaps; Other is 0.
QMap<int, QString> relationTypeLabels()
{
    static const QMap<int, QString> table{
        {1, QStringLiteral("Assistant")},        {2, QStringLiteral("Brother")},      {3, QStringLiteral("Child")},
        {4, QStringLiteral("Domestic Partner")}, {5, QStringLiteral("Father")},       {6, QStringLiteral("Friend")},
        {7, QStringLiteral("Manager")},          {8, QStringLiteral("Mother")},       {9, QStringLiteral("Parent")},
        {10, QStringLiteral("Partner")},         {11, QStringLiteral("Referred by")}, {12, QStringLiteral("Relative")},
        {13, QStringLiteral("Sister")},          {14, QStringLiteral("Spouse")},      {0, QStringLiteral("Other")}};
    return table;
}

// Codes run up to 20, and any higher code reads as the empty text. phoneTypeRank ranks the same
// "data2" codes without using this table.
QMap<int, QString> phoneTypeLabels()
{
    // No code 7.
    static const QMap<int, QString> table{
        {1, QStringLiteral("Home")},         {2, QStringLiteral("Mobile")},      {3, QStringLiteral("Work")},
        {4, QStringLiteral("Work Fax")},     {5, QStringLiteral("Home Fax")},    {6, QStringLiteral("Pager")},
        {8, QStringLiteral("Callback")},     {9, QStringLiteral("Car")},         {10, QStringLiteral("Company Main")},
        {11, QStringLiteral("ISDN")},        {12, QStringLiteral("Main")},       {13, QStringLiteral("Other Fax")},
        {14, QStringLiteral("Radio")},       {15, QStringLiteral("Telex")},      {16, QStringLiteral("TTY TDD")},
        {17, QStringLiteral("Work Mobile")}, {18, QStringLiteral("Work Pager")}, {19, QStringLiteral("Assistant")},
        {20, QStringLiteral("MMS")},         {0, QStringLiteral("Other")}};
    return table;
}

} // namespace pim
