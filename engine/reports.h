// The report layout and command set of the upgrade protocol.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor {

inline constexpr std::size_t REPORT_SIZE = 65;
inline constexpr std::size_t SWITCH_REPORT_SIZE = 32;
using Report = std::array<std::uint8_t, REPORT_SIZE>;

// Which of the controller's two interfaces a job talks to. Each speaks its own report format:
// the upgrade interface 65-byte reports, the mode-switch interface 32-byte ones, with its own
// report id on Begin Download. Which ids each has is the device layer's (device/identity.h).
enum class Interface : std::uint8_t { kNone, kUpgrade, kSwitch };

inline constexpr std::uint8_t CMD_MARKER = 0xCD;
inline constexpr std::uint8_t DATA_MARKER = 0xDA;
inline constexpr std::uint8_t SWITCH_REPORT_ID = 3;

inline constexpr std::int32_t DATA_PAYLOAD_SIZE = 63;
inline constexpr std::int32_t FLASH_SECTOR_SIZE = 4096;
inline constexpr std::int32_t CHECKSUM_BLOCK_SIZE = 64;
inline constexpr std::int32_t MAX_SECTOR_CHECKSUMS = 112;

// The pause after the data packet that carries the image from `offset`: a packet whose positions
// hold the last byte of a flash sector is followed by the long pause the device needs to program
// that sector (the fill of the last packet counts).
inline constexpr std::uint32_t DataPacketPauseMs(std::int32_t offset) {
  return (offset + DATA_PAYLOAD_SIZE) % FLASH_SECTOR_SIZE < DATA_PAYLOAD_SIZE ? 60 : 3;
}

// Reads budgeted for every awaited reply.
inline constexpr int REPLY_READS = 4;
// Attempts at writing Get Version before the query fails.
inline constexpr int GET_VERSION_WRITES = 3;
// Attempts at writing Begin Download on the mode-switch interface (no reply is awaited there).
inline constexpr int SWITCH_BEGIN_DOWNLOAD_WRITES = 2;
// Checksum payloads in a row that may differ from the expected one before the job gives up.
inline constexpr int CHECKSUM_MISMATCHES_ALLOWED = 4;

// A command report: report id 0, CMD_MARKER, the given bytes, zeros to the end.
constexpr Report MakeCommand(std::string_view body) {
  Report r{};
  r[1] = CMD_MARKER;
  for (std::size_t i = 0; i < body.size(); ++i) r[2 + i] = static_cast<std::uint8_t>(body[i]);
  return r;
}

inline constexpr Report g_GetVersionReport = MakeCommand("Get Version");
inline constexpr Report g_CompleteReport = MakeCommand("Complete");
inline constexpr Report g_ReadBackReport = MakeCommand("ReadBack");
inline constexpr Report g_WrongDataReport = MakeCommand("WrongDat");
inline constexpr Report g_FileIsOKReport = MakeCommand("FileIsOK");
inline constexpr Report INITIAL_BEGIN_DOWNLOAD_REPORT = MakeCommand("Begin Download");
inline constexpr Report START_TRANSFER = MakeCommand("\x01\xFF");

// Reply tokens, compared from byte 1 of an input report.
inline constexpr std::string_view TOKEN_OK = "OK";
inline constexpr std::string_view TOKEN_VER = "Ver";
inline constexpr std::string_view TOKEN_SUCC = "SUCC";

// Four version bytes, as the device's "Ver" reply carries them in bytes 4..7.
using FirmwareVersion = std::array<std::uint8_t, 4>;

// "%04x.%04x" of the words v[3]v[2] and v[1]v[0].
std::string FormatVersion(const FirmwareVersion& v);

}  // namespace vantor
