#pragma once
// The short human-readable report that pack leaves beside the distribution.
#include <string>

#include "tools/mkdist/pack.h"

std::string FormatPackReport(const TPackSummary& Summary);
