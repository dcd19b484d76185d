// The generated test image, whatever image the build embeds (link vantor_test_image).
#pragma once

#include "engine/firmware_image.h"

namespace vantor {
extern const FirmwareImage g_TestFirmwareImage;
}
