#pragma once
// The product's licence agreement, shown by the License page: plain ASCII text whose lines
// end in CR LF. Made at build time from resources/license.txt.
extern const char LicenseText[];
