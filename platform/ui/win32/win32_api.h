// The one header through which the Win32 window backend sees the Windows API. <windows.h>
// defines many common names as macros (CreateDialog, MessageBox, SetWindowText, IDOK, min, max),
// so only the backend's own source files include this, never a header that portable code sees.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// These need the full <windows.h> above.
#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
