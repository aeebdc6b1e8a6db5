/*
 * Sets TZ once; setenv's zero keeps a value already set.
 */
#include "ZoneTuning.h"

#include <cstdlib>

namespace zonetuning {

const char* const kLocalZoneFile = ":/etc/localtime";

void readLocalZoneOnce()
{
    ::setenv("TZ", kLocalZoneFile, 0);
}

} // namespace zonetuning
