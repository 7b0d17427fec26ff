#include "client/android/natural_collator/natural_collator.h"

namespace brannic {

bool NaturalCollationEquivalent(const std::string& a, const std::string& b) {
  if (NaturalCompare(a, b) == 0) return true;
  if (a.size() != b.size()) return false;
  // Equal but for a tie-break: the order then flips with what follows.
  return (NaturalCompare(a + "1", b + "2") < 0) != (NaturalCompare(a + "2", b + "1") < 0);
}

}  // namespace brannic
