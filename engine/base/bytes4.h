// bytes4.h: the one home of byte order. Every number of every on-disk format
// (data file header and descriptors, memo header and entries, index headers
// and blocks) is read and written through these helpers on a byte image,
// never by casting a struct over the bytes.
//
//   FORMAT        ORDER
//   data file     little-endian throughout
//   memo file     big-endian throughout
//   index file    little-endian, except the change counter of the header at
//                 position 0 and the record numbers and child positions of
//                 branch blocks, which are big-endian (high byte first)
//
// The `x4get*`/`x4put*` helpers are little-endian; the `_be` forms are
// big-endian. `x4reverse_short` and `x4reverse_long` read a value stored high
// byte first, as the index's branch entries hold them.
#pragma once

#include <cstdint>

// The 16-bit value at p, low byte first.
inline uint16_t x4get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The 32-bit value at p, low byte first.
inline uint32_t x4get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Stores v at p, low byte first.
inline void x4put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Stores v at p, low byte first.
inline void x4put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The 16-bit value at p, high byte first.
inline uint16_t x4get16_be(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// The 32-bit value at p, high byte first.
inline uint32_t x4get32_be(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Stores v at p, high byte first.
inline void x4put16_be(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Stores v at p, high byte first.
inline void x4put32_be(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The 2 or 4 bytes at p read high byte first.
inline uint16_t x4reverse_short(const void* p)
{
    return x4get16_be(static_cast<const uint8_t*>(p));
}
// The 4 bytes at p read high byte first.
inline uint32_t x4reverse_long(const void* p)
{
    return x4get32_be(static_cast<const uint8_t*>(p));
}

// FNV-1a, the checksum of the formats this engine adds beside the xBase files
// (the rebuild journal of an index, the rollback journal of a table).
inline constexpr uint32_t x4fnv_basis = 2166136261u; // the offset basis: where a hash starts
// FNV-1a over len bytes, continuing from `h` (the offset basis to start).
inline uint32_t x4fnv1a(const uint8_t* bytes, uint64_t len, uint32_t h = x4fnv_basis)
{
    for (uint64_t i = 0; i < len; ++i)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}
