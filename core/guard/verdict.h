#pragma once
// The paste guard's answer for one text: whether its source counts, whether
// pasting it into a terminal needs a second confirmation, whether it hides
// invisible characters, and why. It is packed into 32 bits because it is
// recorded with every capture and compared as a whole:
//
//   bits 0-7    listed   1 when the source application is a paste source
//   bits 8-15   flagged  1 when the source qualifies and there is a reason
//   bits 16-23  hidden   1 when the examined text holds a hidden character
//   bits 24-31  reason   a GuardReason code, or kNoReason
//
// Plain values; safe to copy between threads.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavo {

// Why a paste is held back. The lower the code, the higher its priority when
// several apply. Codes 0-7 are the categories of the pattern tables; Lines
// and Long come from the shape of the text only.
enum class GuardReason : std::uint8_t {
  Wipe = 0,         // deletes files, drives or backups
  Protections = 1,  // turns off protections or reads saved passwords
  Download = 2,     // downloads something and runs it
  SystemTool = 3,   // starts code through a system tool
  Network = 4,      // opens a folder or a program on the network
  Disguised = 5,    // encoded or disguised
  Tracks = 6,       // covers its tracks
  Lure = 7,         // words of fake verification pages
  Lines = 8,        // several lines
  Long = 9,         // more than 65,536 bytes
};
inline constexpr std::uint8_t kNoReason = 255;

constexpr std::uint8_t code_of(GuardReason reason) { return static_cast<std::uint8_t>(reason); }

// The reason's name as the pages receive it ("wipe", "system_tool", …);
// nothing (serialised as null) for kNoReason and any unknown code.
std::optional<std::string_view> serialize_guard_reason(std::uint8_t code);

struct GuardVerdict {
  std::uint32_t bits = 0xFF000000u;

  static constexpr GuardVerdict pack(bool listed, bool flagged, bool hidden, std::uint8_t reason) {
    return GuardVerdict{static_cast<std::uint32_t>(listed) | static_cast<std::uint32_t>(flagged) << 8 |
                        static_cast<std::uint32_t>(hidden) << 16 | static_cast<std::uint32_t>(reason) << 24};
  }

  constexpr bool listed() const { return (bits & 0xFFu) != 0; }
  constexpr bool flagged() const { return (bits >> 8 & 0xFFu) != 0; }
  constexpr bool hidden() const { return (bits >> 16 & 0xFFu) != 0; }
  constexpr std::uint8_t reason() const { return static_cast<std::uint8_t>(bits >> 24); }

  bool operator==(const GuardVerdict&) const = default;
};
static_assert(sizeof(GuardVerdict) == 4);

// Flags nothing: what a concealed copy is recorded with, and what the
// paste-key tap treats as nothing to guard.
inline constexpr GuardVerdict kEmptyVerdict{0xFF000000u};

}  // namespace tavo
