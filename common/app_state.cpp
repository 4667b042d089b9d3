// The one record of what the core keeps between scans.
#include "common/app_state.h"

ScanState g_scanState;
