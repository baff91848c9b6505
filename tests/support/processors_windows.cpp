#include <windows.h>

#include "processors.h"

namespace processors {

int current() { return static_cast<int>(GetCurrentProcessorNumber()); }

bool pin(int processor) {
  if (processor < 0 || processor >= static_cast<int>(sizeof(DWORD_PTR) * 8)) return false;
  return SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor) != 0;
}

}  // namespace processors
