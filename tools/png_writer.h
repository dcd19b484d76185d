// A small PNG writer for the pictures drawn in code: 8-bit RGBA, no interlace, each row behind
// filter byte 0, deflated with zlib; the chunks carry their CRC-32.
#pragma once

#include <vector>

#include "platform/ui/dialog.h"

namespace vantor::tools {

// The PNG file of `b`. A 32-bit bitmap gives its alpha from the pixels' top byte (0xAARRGGBB);
// any other depth is opaque. Empty when deflate fails.
std::vector<unsigned char> EncodePng(const platform::ui::Bitmap& b);

}  // namespace vantor::tools
