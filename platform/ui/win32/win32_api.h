// The Windows API as the Win32 window backend sees it: the platform's one Windows header plus the
// controls, common dialogs and rich edit declarations. Only the backend's own source files include
// this, never a header that portable code sees.
#pragma once

#include "platform/windows/windows_api.h"
// These need the full <windows.h> above.
#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
#include <shellapi.h>
