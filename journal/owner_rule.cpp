#include "journal/owner_rule.h"

bool UserCountsAsOwner(const TOwnerFacts& Facts) {
    if (Facts.Wine) return true;         // one Unix user, one token: see the header
    if (!Facts.TokenRead) return false;  // cannot be told: not trusted
    return Facts.OwnerIsUser;
}
