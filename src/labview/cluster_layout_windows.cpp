// LabVIEW for Windows lays its clusters out differently on its two targets;
// a header change that breaks the caller's layout must not build.
#include <cstddef>

#include "zorvat.h"

static_assert(sizeof(void *) != 8 ||
                  (sizeof(ErrorCluster) == 16 && offsetof(ErrorCluster, code) == 4 &&
                   offsetof(ErrorCluster, source) == 8),
              "64-bit LabVIEW aligns the error cluster naturally");
static_assert(sizeof(void *) != 4 ||
                  (sizeof(ErrorCluster) == 9 && offsetof(ErrorCluster, code) == 1 &&
                   offsetof(ErrorCluster, source) == 5),
              "32-bit LabVIEW packs the error cluster without gaps");
