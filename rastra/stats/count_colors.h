// Colour counting (DibCountColors): how many different pixel values a whole image
// uses, with direct-indexed flags, linear in the number of pixels.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace rastra {
namespace stats {

// Bytes of the presence bitmap of 24- and 32-bit images: one bit per 24-bit colour.
constexpr size_t kPresenceBytes = 0x200000;
// Bytes of the 16-bit flag table: one 32-bit flag per pixel word.
constexpr size_t kWordFlagBytes = 0x40000;

// The number of set bits of a presence bitmap of kPresenceBytes.
int CountPresent(const uint32_t* bitmap);

}  // namespace stats
}  // namespace rastra
