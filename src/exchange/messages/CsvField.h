#pragma once

#include <QString>

// One CSV field (RFC 4180): an empty text stays empty; double quotes are doubled and the field
// is quoted when it holds a comma, a double quote, a line feed or a carriage return.
QString csvField(const QString& text);
