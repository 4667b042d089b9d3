// The one record of the main window's state.
#include "common/app_state.h"

MainWindowState g_mainWindow;
