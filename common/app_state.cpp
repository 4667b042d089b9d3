#include "common/app_state.h"

MainWindowState g_mainWindow;
