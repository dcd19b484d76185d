// The dialog template in memory: our DialogTemplate as the DLGTEMPLATEEX that the system's dialog
// manager builds a dialog from (DialogBoxIndirectParamW). Private to the backend.
#pragma once

#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/win32/win32_api.h"

namespace vantor::platform::ui::win32 {

// The registered class name of the rich edit 2.0 control (riched20.dll).
inline constexpr wchar_t kRichEditClass[] = L"RichEdit20W";

// The template as 16-bit words, ready for DialogBoxIndirectParamW.
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& t);

}  // namespace vantor::platform::ui::win32
