// The window's one record.
#include "app/main_window_state.h"

MainWindowState g_mainWindow;
