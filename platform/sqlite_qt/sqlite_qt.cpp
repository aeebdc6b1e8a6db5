#include "sqlite_qt.h"

int sqlite_qt_version()
{
    return 6;
}
