// The one header through which our Windows code sees the Windows API. <windows.h> defines many
// common names as macros (min, max, CreateDialog, MessageBox, ...), so only the Windows backends'
// own source files include this, never a header that portable code includes.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Needs the full <windows.h> above.
#include <dbt.h>
#include <setupapi.h>
// Device nodes: parents and their properties.
#include <cfgmgr32.h>

// mingw-w64's HID header (which brings hidusage.h and hidpi.h along) declares C functions
// without a C++ guard of its own.
extern "C" {
#include <hidsdi.h>
}
