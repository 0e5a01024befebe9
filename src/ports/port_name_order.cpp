#include "ports/port_name_order.h"

namespace vek {

namespace {

struct SplitName {
  std::string_view prefix;
  std::string_view digits;  // without leading zeros
};

SplitName Split(std::string_view name) {
  size_t start = name.size();
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  std::string_view digits = name.substr(start);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return {name.substr(0, start), digits};
}

// Numbers of any length compared without converting them: fewer digits is smaller, the same
// count compares digit by digit. A name without a number comes before the same prefix with one.
int CompareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

bool PortNameLess(std::string_view a, std::string_view b) {
  const SplitName left = Split(a);
  const SplitName right = Split(b);
  if (const int c = left.prefix.compare(right.prefix); c != 0) return c < 0;
  if (const int c = CompareNumbers(left.digits, right.digits); c != 0) return c < 0;
  return a < b;
}

}  // namespace vek
