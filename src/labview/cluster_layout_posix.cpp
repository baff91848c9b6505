// LabVIEW for Linux (64-bit) and NI Linux Real-Time (64-bit on x86_64,
// 32-bit on ARM) align the error cluster's elements naturally; a header
// change that breaks the caller's layout must not build.
#include <cstddef>

#include "zorvat.h"

static_assert(sizeof(void *) != 8 ||
                  (sizeof(ErrorCluster) == 16 && offsetof(ErrorCluster, code) == 4 &&
                   offsetof(ErrorCluster, source) == 8),
              "64-bit LabVIEW on Linux aligns the error cluster naturally");
static_assert(sizeof(void *) != 4 ||
                  (sizeof(ErrorCluster) == 12 && offsetof(ErrorCluster, code) == 4 &&
                   offsetof(ErrorCluster, source) == 8),
              "32-bit LabVIEW on Linux (NI Linux Real-Time on ARM) aligns the error cluster "
              "naturally");
