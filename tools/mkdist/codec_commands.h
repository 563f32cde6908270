#pragma once
// The raw LZH stream, for tests and for anyone who needs the codec alone.
#include <cstdint>
#include <string>

// Encodes the whole of In into Out; returns the stream's length in bytes.
int64_t EncodeFile(const std::string& In, const std::string& Out);
// Decodes Size bytes from In into Out with the setup's decoder. Throws TMkdistError when In
// ends before Size bytes are produced.
void DecodeFile(int32_t Size, const std::string& In, const std::string& Out);
