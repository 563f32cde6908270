/*
 * Wraps the LZH codec for whole files. Each command reads its input fully into memory and runs the
 * encoder or the in-memory decoder. WriteOutput then stages the result beside the target and
 * commits it, so a failure leaves the old file as it was.
 */
#include "tools/mkdist/codec_commands.h"

#include "codec/lzh_encoder.h"
#include "tools/mkdist/decode_stream.h"
#include "tools/mkdist/file_ops.h"
#include "tools/mkdist/mkdist_error.h"
#include "tools/mkdist/staged_output.h"

namespace {

// One finished file replaces Out; on failure Out is left as it was.
void WriteOutput(const std::string& Out, const std::vector<uint8_t>& Bytes) {
    const std::string name = BaseName(Out);
    if (name.empty() || name == "." || name == "..") throw TMkdistError("cannot write " + Out + ": not a file name");
    // The folder part is Out without its base name, trailing separator included: "dist/a.lzh"
    // gives "dist/", while a bare "a.lzh" gives "", which stages in ".".
    const std::string directory = Out.substr(0, Out.size() - name.size());
    if (!directory.empty() && !IsDirectory(directory))
        throw TMkdistError("cannot write " + Out + ": no folder " + directory);
    TStagedOutput output(directory.empty() ? "." : directory);
    output.Add(name, Bytes);
    output.Commit();
}

}  // namespace

int64_t EncodeFile(const std::string& In, const std::string& Out, const std::function<void(size_t, size_t)>& Progress) {
    const std::vector<uint8_t> input = ReadWholeFile(In);
    TLzhEncodeOptions options;
    options.Progress = Progress;
    const std::vector<uint8_t> stream = EncodeLzh(input.data(), input.size(), options);
    WriteOutput(Out, stream);
    return static_cast<int64_t>(stream.size());
}

void DecodeFile(int32_t Size, const std::string& In, const std::string& Out) {
    if (Size < 0) throw TMkdistError("--size must not be negative");
    const std::vector<uint8_t> input = ReadWholeFile(In);
    // The check below lets the decoder ask for the input plus the two-byte look-ahead, so a
    // 100-byte input may be asked for up to 102 bytes.
    const TDecoded decoded = DecodeStream(input, Size);
    // The decoder turns missing input into 0 bits; a stream that ran dry produced guesses.
    if (decoded.BytesRequested > input.size() + DecoderLookAhead)
        throw TMkdistError(In + " ends before " + std::to_string(Size) + " bytes are decoded");
    WriteOutput(Out, decoded.Bytes);
}
