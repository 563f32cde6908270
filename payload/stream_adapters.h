#pragma once
// The decoder's input and output procedures on the Unpack page: the archive read in
// 2048-byte blocks with the page's messages served from inside the decoder, and the
// decoded bytes written to the main program file in 2048-byte blocks with the meter.
#include <windows.h>

#include <cstdint>

extern HANDLE ArchiveHandle;
extern HANDLE UnpackedHandle;
extern uint16_t InputPos;
extern int32_t InputFill;
extern uint16_t OutputPos;
extern int32_t OutputWritten;

void ArchiveReader(uint8_t* Buffer, uint16_t Count, uint16_t& Delivered);
void UnpackedWriter(uint8_t* Buffer, uint16_t Count, uint16_t& Accepted);
