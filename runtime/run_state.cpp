/*
 * Defines the two shared values; both start at zero.
 */
#include "runtime/run_state.h"

int32_t ContinueFlag = 0;
int32_t TotalUnpackedSize = 0;
