#pragma once

// Numbered column labels of the contact tables, written by the CSV and text exports and read back
// by the CSV import: the second and later rows of one label go to that label numbered
// ("Tel:Work 2", "Email:Home 3", "Notes 2"); an address numbers its label, so its parts stay
// together ("Addr:Home 2:Street"). Pure functions, safe on any thread.

#include <QString>

// LABEL for the NUMBER-th row of its label; the first row's label is LABEL itself.
QString numberedColumn(const QString& label, int number);

// The label a numbered label was made from, and its number in NUMBER (1 for a label without one:
// only a number from 2 up counts).
QString unnumberedColumn(const QString& label, int* number);
