#include "tools/mkdist/decode_stream.h"

#include <algorithm>
#include <cstring>

#include "codec/lzh_decoder.h"
#include "runtime/run_state.h"
#include "tools/mkdist/mkdist_error.h"

namespace {

// The decoder's byte procedures are plain function pointers: their state lives here, for
// the one decode that runs at a time.
const std::vector<uint8_t>* Input = nullptr;
uint64_t Requested = 0;
std::vector<uint8_t>* Output = nullptr;

// Requested counts the bytes the decoder was given, and one for each request past the end
// (it stands for a 0 byte); the decoder's unread bytes are taken off after it returns.
void ReadBytes(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered) {
    Delivered = 0;
    if (Requested >= Input->size()) {
        ++Requested;
        return;
    }
    const uint64_t take = std::min<uint64_t>(Count, Input->size() - Requested);
    std::memcpy(Buffer, Input->data() + Requested, static_cast<size_t>(take));
    Requested += take;
    Delivered = static_cast<uint16_t>(take);
}

void WriteBytes(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted) {
    Output->insert(Output->end(), Buffer, Buffer + Count);
    Accepted = Count;
}

class TDecodeScope {
public:
    TDecodeScope(const std::vector<uint8_t>& In, std::vector<uint8_t>& Out) : SavedFlag(ContinueFlag) {
        Input = &In;
        Output = &Out;
        Requested = 0;
        ContinueFlag = 1;  // the decoder stops before the next symbol when it is 0
    }
    ~TDecodeScope() {
        ContinueFlag = SavedFlag;
        Input = nullptr;
        Output = nullptr;
    }
    TDecodeScope(const TDecodeScope&) = delete;
    TDecodeScope& operator=(const TDecodeScope&) = delete;

private:
    int32_t SavedFlag;
};

}  // namespace

TDecoded DecodeStream(const std::vector<uint8_t>& Stream, int32_t Size) {
    TDecoded decoded;
    if (Size > 0) decoded.Bytes.reserve(static_cast<size_t>(Size) + 64);
    {
        TDecodeScope scope(Stream, decoded.Bytes);
        uint32_t unread = 0;
        try {
            UnpackLzh(Size, ReadBytes, WriteBytes, &unread);
        } catch (const ElzhException& error) {
            throw TMkdistError("the decoder failed: " + error.Message());
        }
        decoded.BytesRequested = Requested - unread;
    }
    // The last match may run past the size asked for.
    if (Size >= 0 && decoded.Bytes.size() > static_cast<size_t>(Size)) decoded.Bytes.resize(static_cast<size_t>(Size));
    return decoded;
}
