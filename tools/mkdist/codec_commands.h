#pragma once
// The raw LZH stream, for tests and for anyone who needs the codec alone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Encodes the whole of In into Out; returns the stream's length in bytes. Progress (bytes
// done, bytes in all) may be empty.
int64_t EncodeFile(const std::string& In, const std::string& Out,
                   const std::function<void(size_t, size_t)>& Progress = {});
// Decodes Size bytes from In into Out with the setup's decoder. Throws TMkdistError when In
// ends before Size bytes are produced.
void DecodeFile(int32_t Size, const std::string& In, const std::string& Out);
