// Resource ids of Quorvel.exe, shared by the resource script and the code.
#pragma once

// Strings
#define IDS_APP_TITLE 128

// Icons
#define IDI_APP 128

// Dialogs and their controls
#define IDD_INTERVAL 102
#define IDC_INTERVAL_VALUE 3000
#define IDC_INTERVAL_PROMPT -1

// WAVE sounds
#define IDW_OK_SOUND 1000
#define IDW_ERROR_SOUND 1001

// Version block
#define IDV_VERSION 1
