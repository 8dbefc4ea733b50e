// Field-by-field little-endian writing and reading of the 58-byte dynamic-attribute form.
#include "support/DynInfoStore.h"

namespace velin {

namespace {
// Converts a DynInfoRec to its 58 stored bytes and back, field by field through byte shifts, so
// neither the machine's byte order nor the padding of the struct reaches the stored form. The
// writer and the reader repeat the same offsets and must change together; neither checks the
// buffer's length.
void Put16(uint8_t* d, uint16_t v) noexcept {
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* d, uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) d[i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t* s) noexcept {
    return uint16_t(s[0] | (s[1] << 8));
}
uint32_t Get32(const uint8_t* s) noexcept {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would not fit.
    return uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16) | (uint32_t(s[3]) << 24);
}
} // namespace

void vesWriteDynInfoRec(const DynInfoRec& Rec, uint8_t* Dest) noexcept {
    Put32(Dest + 0, uint32_t(Rec.DynOffset));
    Dest[4] = Rec.DynStyle;
    Dest[5] = uint8_t(Rec.Level);
    Dest[6] = uint8_t(Rec.CollpsLevel);
    Dest[7] = Rec.CollpsState.Bits();
    Put32(Dest + 8, uint32_t(Rec.Backgnd));
    Put32(Dest + 12, uint32_t(Rec.Foregnd));
    Put32(Dest + 16, uint32_t(Rec.Context));
    Put16(Dest + 20, uint16_t(Rec.Cursor));
    for (int n = 0; n < 16; ++n) Put16(Dest + 22 + 2 * n, uint16_t(Rec.KeyIndex[n]));
    Put16(Dest + 54, Rec.StartKlen);
    Put16(Dest + 56, Rec.StopKLen);
}

DynInfoRec vesReadDynInfoRec(const uint8_t* Src) noexcept {
    DynInfoRec r{};
    r.DynOffset = int32_t(Get32(Src + 0));
    r.DynStyle = Src[4];
    // The signed cast undoes the writer's: a level of -1 is stored as 255 and comes back as -1.
    r.Level = int8_t(Src[5]);
    r.CollpsLevel = int8_t(Src[6]);
    r.CollpsState = dInfoCollpsStates::FromBits(Src[7]);
    r.Backgnd = int32_t(Get32(Src + 8));
    r.Foregnd = int32_t(Get32(Src + 12));
    r.Context = int32_t(Get32(Src + 16));
    r.Cursor = int16_t(Get16(Src + 20));
    for (int n = 0; n < 16; ++n) r.KeyIndex[n] = int16_t(Get16(Src + 22 + 2 * n));
    r.StartKlen = Get16(Src + 54);
    r.StopKLen = Get16(Src + 56);
    return r;
}

} // namespace velin
