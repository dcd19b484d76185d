// The firmware image compiled into the tool: one constant array, sent byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vantor {

inline constexpr std::int32_t FIRMWARE_IMAGE_SIZE = 141974;

struct FirmwareImage {
  std::array<std::uint8_t, FIRMWARE_IMAGE_SIZE> bytes;
  const char* sha256;  // lower-case hex digest of bytes
  bool is_test_image;  // true: generated for testing; never written to a real controller
};

using ImageView = std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE>;

// The image of this build (the supplied firmware, or the generated test image).
extern const FirmwareImage g_FirmwareImage;

}  // namespace vantor
