// The stored form of a dynamic attribute: 58 bytes, little-endian, packed in field order.
#pragma once

#include "support/ParRecords.h"

#include <cstddef>
#include <cstdint>

namespace velin {

constexpr size_t vesDynInfoStoredSize = 58;

// Writes Rec into Dest[0..57]: DynOffset 0..3, DynStyle 4, Level 5, CollpsLevel 6, CollpsState 7,
// Backgnd 8..11, Foregnd 12..15, Context 16..19, Cursor 20..21, KeyIndex 22..53 (slot n at 22 + 2n),
// Klen 54..57 (StartKlen 54..55, StopKLen 56..57).
void vesWriteDynInfoRec(const DynInfoRec& Rec, uint8_t* Dest) noexcept;
// Reads the record stored at Src[0..57]. Collapse-state bits other than the two defined are dropped.
DynInfoRec vesReadDynInfoRec(const uint8_t* Src) noexcept;

} // namespace velin
