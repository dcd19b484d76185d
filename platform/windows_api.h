// The Windows API for the Windows sources of vantor_platform (never included by a shared
// header): <windows.h> defines many common names as macros, so it is kept out of everything
// else, and included without min/max and the rarely used parts.
#pragma once

#ifndef _WIN32
#error "platform/windows_api.h is for Windows builds only"
#endif

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
