// A stand-in for the LabVIEW run-time: the manager functions the library
// uses (NumericArrayResize, MoveBlock, LStrPrintf, SPrintf, DSNewHandle,
// DSDisposeHandle) with LabVIEW's semantics, plus fault injection and
// bookkeeping for tests.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define STANDIN_API extern "C" __declspec(dllexport)
#define STANDIN_CALL __cdecl
#else
#define STANDIN_API extern "C" __attribute__((visibility("default")))
#define STANDIN_CALL
#endif

// Which build of the stand-in answered (each module is built with its own).
STANDIN_API const char *STANDIN_CALL standin_identity();

// Makes the k-th NumericArrayResize from now (1 = the next) return `code`;
// 0 disarms. Resizes are counted whether or not one is armed.
STANDIN_API void STANDIN_CALL standin_fail_resize(int32_t k, int32_t code);
STANDIN_API int64_t STANDIN_CALL standin_resize_calls();
// Makes the k-th LStrPrintf from now fail without writing; 0 disarms.
STANDIN_API void STANDIN_CALL standin_fail_printf(int32_t k);
// Makes the k-th DSNewHandle from now answer null; 0 disarms. Counted as
// resizes are.
STANDIN_API void STANDIN_CALL standin_fail_new_handle(int32_t k);
STANDIN_API int64_t STANDIN_CALL standin_new_handle_calls();
// Counting (and with it fault injection) costs a shared atomic per call;
// benchmarks with many threads turn it off.
STANDIN_API void STANDIN_CALL standin_count_calls(int32_t on);
// Every manager call this module has answered.
STANDIN_API int64_t STANDIN_CALL standin_calls();

// Handles as LabVIEW makes them; live counts what is not yet freed.
STANDIN_API void *STANDIN_CALL standin_new_handle(int32_t element_size, const void *data,
                                                  int32_t count);
// A two-dimensional array: rows, columns, then the elements row by row.
STANDIN_API void *STANDIN_CALL standin_new_handle_2d(int32_t element_size, const void *data,
                                                     int32_t rows, int32_t columns);
// An array of pointer-sized elements (handles) with `dimensions` sizes,
// laid out as LabVIEW lays it out on this platform; `elements` (may be null)
// gives the product of the sizes elements.
STANDIN_API void *STANDIN_CALL standin_new_handle_array(int32_t dimensions, const int32_t *sizes,
                                                        void *const *elements);
STANDIN_API void STANDIN_CALL standin_free_handle(void *handle);
STANDIN_API int64_t STANDIN_CALL standin_live_handles();
