/*
 * zorvat: PCRE regular expressions for LabVIEW.
 *
 * Every function below is exported with the C calling convention (cdecl) and
 * an undecorated name, and returns nothing: failures and warnings arrive only
 * in the ErrorCluster passed last. A report never overwrites an error already
 * in the cluster, an error replaces a warning, and a warning is written only
 * into a clean cluster, so the first error of a chain of calls survives.
 *
 * A function called with an error in its cluster (status 1) only empties its
 * outputs and returns; zorvat_close is the exception and always releases.
 */
#ifndef ZORVAT_H
#define ZORVAT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZORVAT_CALL __cdecl
#else
#define ZORVAT_CALL
#endif

#if defined(ZORVAT_BUILDING) && !defined(_WIN32)
#define ZORVAT_API __attribute__((visibility("default")))
#else
#define ZORVAT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- LabVIEW data layouts ------------------------------------------------ */

/* A LabVIEW string: a handle (pointer to pointer) to a block of an int32 byte
 * count followed by that many bytes, not zero-terminated. */
typedef struct ZorvatString {
  int32_t count;
  uint8_t bytes[1];
} ZorvatString;
typedef ZorvatString **StringHandle;

/* One-dimensional LabVIEW arrays: an int32 element count, then the elements. */
typedef struct ZorvatInt32Array {
  int32_t count;
  int32_t elements[1];
} ZorvatInt32Array;
typedef ZorvatInt32Array **Int32ArrayHandle;

typedef struct ZorvatByteArray {
  int32_t count;
  uint8_t elements[1];
} ZorvatByteArray;
typedef ZorvatByteArray **ByteArrayHandle;

/* LabVIEW's error cluster. 32-bit LabVIEW for Windows packs clusters without
 * gaps (size 9); 64-bit LabVIEW and LabVIEW for Linux align each element
 * naturally (size 16 on 64-bit targets). Status 1 is an error, status 0 with
 * a nonzero code a warning, status 0 with code 0 clean. */
#if defined(_WIN32) && !defined(_WIN64)
#pragma pack(push, 1)
#endif
typedef struct ErrorCluster {
  uint8_t status;
  int32_t code;
  StringHandle source;
} ErrorCluster;
#if defined(_WIN32) && !defined(_WIN64)
#pragma pack(pop)
#endif

/* A compiled pattern: a pointer-sized unsigned integer. 0 is never a handle. */
typedef uintptr_t zorvat_handle;

/* ---- Library flags -------------------------------------------------------- */

/* Given to the "2" functions as their own flags word. A flag counts when it is
 * set at compile or at the latest match. */
#define ZORVAT_KEEP_SUBJECT 1    /* every match keeps a copy of its subject */
#define ZORVAT_NO_STUDY 2        /* compile without pcre_study */
#define ZORVAT_NOMATCH_WARNING 4 /* retrieval after no match warns (65303) */

/* The functions without "2" take one options word: PCRE's options in bits 0
 * to 27 and the library flags in bits 28 to 31 (flag value << 28). */
#define ZORVAT_OPTION_FLAGS_SHIFT 28
#define ZORVAT_OPT_KEEP_SUBJECT 0x10000000
#define ZORVAT_OPT_NO_STUDY 0x20000000
#define ZORVAT_OPT_NOMATCH_WARNING 0x40000000

/* ---- Codes written into the cluster --------------------------------------- */

#define ZORVAT_ERR_COMPILE (-65300)      /* PCRE rejected the pattern */
#define ZORVAT_ERR_CAPTURE (-65307)      /* capture index or offsets */
#define ZORVAT_ERR_STUDY (-65316)        /* pcre_study failed */
#define ZORVAT_ERR_NOT_A_HANDLE (-65317) /* not a live handle */
#define ZORVAT_ERR_NO_MATCH (-65303)     /* retrieval after a failed match */
#define ZORVAT_WARN_NO_MATCH 65303       /* PCRE found no match */
#define ZORVAT_WARN_PARTIAL 65312        /* partial match */
#define ZORVAT_ERR_NO_SUBJECT (-65318)   /* no subject kept */
#define ZORVAT_WARN_EMPTY_SUBJECT 65318  /* the kept subject is empty */
#define ZORVAT_ERR_MEMORY_FULL 2         /* the heap is exhausted */
#define ZORVAT_ERR_UNKNOWN 42            /* "unknown error" and lock time-out */

/* ---- The LabVIEW run-time module ------------------------------------------ */

/* Names the module (a Windows HMODULE, or a dlopen handle on Linux) that
 * holds LabVIEW's manager functions. Without it the library searches the main
 * program, then an already loaded LabVIEW run-time. Call it before any other
 * function if the host is not LabVIEW itself. */
ZORVAT_API void ZORVAT_CALL SetLVRTModule(void *module);

/* ---- Compile and close ----------------------------------------------------- */

/* Compiles pattern (a null handle is the empty pattern) and writes the new
 * handle to *handle_out. options: PCRE compile options in bits 0 to 27,
 * library flags in bits 28 to 31. The pattern string is grown by one byte to
 * hold a terminating zero; its count is unchanged. A compile error reports
 * -65300 with PCRE's message and "(offset N)"; *handle_out is then 0. */
ZORVAT_API void ZORVAT_CALL zorvat_create(zorvat_handle *handle_out, StringHandle pattern,
                                          int32_t options, ErrorCluster *error);

/* As zorvat_create, with the library flags and all 32 bits of PCRE's compile
 * options as separate words. */
ZORVAT_API void ZORVAT_CALL zorvat_create2(zorvat_handle *handle_out, StringHandle pattern,
                                           int32_t flags, int32_t options, ErrorCluster *error);

/* Releases handle even when the cluster already holds an error. A value that
 * is not a live handle reports -65317. */
ZORVAT_API void ZORVAT_CALL zorvat_close(zorvat_handle handle, ErrorCluster *error);

#ifdef __cplusplus
}
#endif

#endif /* ZORVAT_H */
