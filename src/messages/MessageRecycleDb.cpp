#include "MessageRecycleDb.h"
