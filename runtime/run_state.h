#pragma once
// The part of the program-wide state that code without a window reads too.
#include <cstdint>

// 1 keep working, 0 stop. Raised by the meter's attach at the start of each progress
// page; cleared by a confirmed Cancel, by WM_DESTROY of a progress page, by the disk
// prompt when the user gives up, and by the unpack page's stops. The work loops, the
// decoder and both decoder adapters poll it.
extern int32_t ContinueFlag;

// Length of the whole decoded payload stream, from the catalog trailer.
extern int32_t TotalUnpackedSize;
