// Writes the deterministic test firmware image: 141,974 bytes that exercise the transfer and
// the checksums (no run of equal words, every byte value present, 0xFF bytes in places).
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.bin\n", argv[0]);
    return 2;
  }
  constexpr std::size_t kSize = 141974;
  std::vector<unsigned char> image(kSize);
  std::uint32_t state = 0x56414E54u;  // "VANT"
  for (std::size_t i = 0; i < kSize; ++i) {
    // xorshift32: fixed start, so every build makes the same image.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    image[i] = static_cast<unsigned char>(state >> 24);
  }
  // A stretch of erased-looking bytes at a sector boundary and a recognisable header, so a
  // device that drops or duplicates a sector cannot match by accident.
  for (std::size_t i = 4090; i < 4102; ++i) image[i] = 0xFF;
  const char tag[] = "VANTOR TEST IMAGE - NOT FOR REAL CONTROLLERS";
  for (std::size_t i = 0; i + 1 < sizeof tag; ++i)
    image[16 + i] = static_cast<unsigned char>(tag[i]);

  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(image.data(), 1, kSize, out) != kSize || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
