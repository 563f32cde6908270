#pragma once
// The decoder's read and write procedures over memory, for the benchmarks that time the
// decoder alone: as plain as procedures can be, so that what is timed is the decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace MemoryStream {

inline const uint8_t* InNext = nullptr;
inline const uint8_t* InEnd = nullptr;
inline uint8_t* OutNext = nullptr;

// The next decode reads In[0..InSize) and writes from Out on (room for the size asked for
// and one match more).
inline void Start(const uint8_t* In, size_t InSize, uint8_t* Out) {
    InNext = In;
    InEnd = In + InSize;
    OutNext = Out;
}

inline void Read(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    const auto take = static_cast<uint16_t>(std::min<ptrdiff_t>(Count, InEnd - InNext));
    std::memcpy(Buffer, InNext, take);
    InNext += take;
    Delivered = take;
}

inline void Write(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted) {
    std::memcpy(OutNext, Buffer, Count);
    OutNext += Count;
    Accepted = Count;
}

}  // namespace MemoryStream
