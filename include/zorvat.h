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
 *
 * Threads: any function may be called from any thread. Calls on different
 * handles run in parallel; calls on one handle take turns inside the library,
 * and a close that comes during a call on the same handle frees it when that
 * call ends. Outputs are LabVIEW handles passed by value and resized in place
 * with LabVIEW's NumericArrayResize; a null output handle is left alone.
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

/* A two-dimensional LabVIEW int32 array: two int32 dimension sizes, rows
 * then columns, then rows * columns elements, row by row. */
typedef struct ZorvatInt32Array2D {
  int32_t dimensions[2];
  int32_t elements[1];
} ZorvatInt32Array2D;
typedef ZorvatInt32Array2D **Int32Array2DHandle;

/* LabVIEW arrays of strings: the elements are string handles, pointer-sized
 * (4 bytes in 32-bit LabVIEW, 8 in 64-bit). LabVIEW places them after the
 * dimension sizes as C places a pointer after int32 members: at offset 4 of
 * a one-dimensional array in 32-bit LabVIEW (Windows packed, ARM Linux
 * Real-Time 4-byte aligned), at offset 8 in 64-bit LabVIEW (Windows and
 * Linux align 8-byte elements to 8), and at offset 8 of a two-dimensional
 * array everywhere. An element may be a null handle, which LabVIEW reads as
 * the empty string. */
typedef struct ZorvatStringArray {
  int32_t count;
  StringHandle elements[1];
} ZorvatStringArray;
typedef ZorvatStringArray **StringArrayHandle;

/* Rows, then columns, then rows * columns string handles, row by row. */
typedef struct ZorvatStringArray2D {
  int32_t dimensions[2];
  StringHandle elements[1];
} ZorvatStringArray2D;
typedef ZorvatStringArray2D **StringArray2DHandle;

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

/* A compiled pattern: a pointer-sized unsigned integer that identifies it,
 * not an address. No value is handed out twice, so one that was closed
 * reports -65317 from then on, whatever has been created since (a 32-bit
 * build comes round to a closed value only after about 2^32 creates, fewer
 * when handles stay open through them, and never to one still open; it
 * holds at most 65,536 handles open at once, the next create reporting code
 * 2). 0 is never a handle. */
typedef uintptr_t zorvat_handle;

/* ---- Library flags -------------------------------------------------------- */

/* Given to the "2" functions as their own flags word. A flag counts when it is
 * set at compile or at the latest match. */
#define ZORVAT_KEEP_SUBJECT 1    /* every match keeps a copy of its subject */
#define ZORVAT_NO_STUDY 2        /* compile without pcre_study */
#define ZORVAT_NOMATCH_WARNING 4 /* retrieval after no match warns (65303) */

/* The functions without "2" take one options word: PCRE's options in bits 0
 * to 27 and the library flags in bits 28 to 31 (flag value << 28). PCRE
 * options in those bits are read as flags, silently: PCRE_UCP (0x20000000)
 * given to zorvat_create is ZORVAT_OPT_NO_STUDY, PCRE_NOTEMPTY_ATSTART
 * (0x10000000) ZORVAT_OPT_KEEP_SUBJECT. Pass them through a "2" function. */
#define ZORVAT_OPTION_FLAGS_SHIFT 28
#define ZORVAT_OPT_KEEP_SUBJECT 0x10000000
#define ZORVAT_OPT_NO_STUDY 0x20000000
#define ZORVAT_OPT_NOMATCH_WARNING 0x40000000

/* ---- Codes written into the cluster --------------------------------------- */

#define ZORVAT_ERR_COMPILE (-65300)         /* PCRE rejected the pattern */
#define ZORVAT_ERR_CAPTURE (-65307)         /* capture index or offsets */
#define ZORVAT_ERR_STUDY (-65316)           /* pcre_study failed */
#define ZORVAT_ERR_NOT_A_HANDLE (-65317)    /* not a live handle */
#define ZORVAT_ERR_NO_MATCH (-65303)        /* retrieval after a failed match */
#define ZORVAT_WARN_NO_MATCH 65303          /* PCRE found no match */
#define ZORVAT_WARN_PARTIAL 65312           /* partial match */
#define ZORVAT_ERR_NO_SUBJECT (-65318)      /* no subject kept */
#define ZORVAT_WARN_EMPTY_SUBJECT 65318     /* the kept subject is empty */
#define ZORVAT_ERR_RECURSION_LIMIT (-65323) /* the thread's stack is too small */
#define ZORVAT_ERR_REPLACEMENT (-65340)     /* a replacement that does not parse */
#define ZORVAT_ERR_ARGUMENT 1               /* a string with a negative count */
#define ZORVAT_ERR_MEMORY_FULL 2            /* the heap is exhausted */
#define ZORVAT_ERR_UNKNOWN 42               /* "unknown error" and lock time-out */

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
 * is not a live handle reports -65317. A call in progress on the handle on
 * another thread ends normally: the close waits for it, later calls report
 * -65317. */
ZORVAT_API void ZORVAT_CALL zorvat_close(zorvat_handle handle, ErrorCluster *error);

/* ---- Handles owned by a node -------------------------------------------------
 *
 * For LabVIEW's Call Library Function node, whose instance data is one
 * pointer-sized slot per node instance (per clone of a reentrant VI), which
 * LabVIEW passes to the node's function as a parameter of type "Instance
 * Data Pointer" and to the callbacks of the node's Callbacks tab. The slot
 * is null before the node's first create; the library then keeps there the
 * list of the handles that node created, and nothing else may write it.
 */

/* As zorvat_create2 (the same outputs, codes and messages, under the name
 * zorvat_create_owned), and the new handle is registered with the node whose
 * instance data *instance_data is. If that registration finds the heap
 * exhausted, the handle is closed again, *handle_out set to 0 and code 2
 * reported. A null instance_data makes a handle no node owns. zorvat_close
 * closes an owned handle as any other. */
ZORVAT_API void ZORVAT_CALL zorvat_create_owned(zorvat_handle *handle_out, StringHandle pattern,
                                                int32_t flags, int32_t options,
                                                void **instance_data, ErrorCluster *error);

/* The node's callbacks (Reserve, Unreserve, Abort), each LabVIEW's
 * MgErr f(InstanceDataPtr *): each closes every handle the node created that
 * is still open, as zorvat_close does (a call in progress on one of them on
 * another thread ends normally, and the callback waits for it), frees
 * the node's list and leaves *instance_data null. Handles closed before are
 * skipped; a node with no handle, or a second call, does nothing. Each
 * returns 0, or 42 when a handle stayed open because the registry lock timed
 * out. */
ZORVAT_API int32_t ZORVAT_CALL zorvat_node_reserve(void **instance_data);
ZORVAT_API int32_t ZORVAT_CALL zorvat_node_unreserve(void **instance_data);
ZORVAT_API int32_t ZORVAT_CALL zorvat_node_abort(void **instance_data);

/* ---- Matching ------------------------------------------------------------------
 *
 * Every match leaves its outcome in the handle (the match flag, the offset
 * pairs and, when kept, a copy of the subject) for the retrieval functions.
 *
 * subject      the text to match; a null handle is refused by PCRE (-65301).
 * start_offset byte offset where matching starts; PCRE checks it (-65329).
 * options      one-word form: PCRE match options in bits 0 to 27, library
 *              flags in bits 28 to 31 (ZORVAT_OPT_*).
 * flags, options  "2" form: library flags, then all 32 bits of PCRE options.
 * ovector_count   DFA: slots of 3 int32, 0 for 25; PCRE uses the int32 as
 *                 pairs, so N slots hold up to 3N/2 alternatives (25: 37),
 *                 while reading one back by index stays below N.
 * workspace_count DFA: int32 of DFA workspace, 0 for 50 (PCRE needs >= 20).
 *
 * Work limits, since a call cannot be aborted: the backtracking forms end
 * with -65308 "match limit" after PCRE's match limit, 10,000,000 steps at
 * one start position, or once the subroutine calls of the call have copied
 * the offset vector (3 int32 a group, copied whole at each call and each
 * alternative retried) more than 10,000,000 times 32 int32, where PCRE's
 * own pcre_exec counts steps only and a chain of groups calling each other
 * ran for most of a minute, or after 80,000,000 group ends at one start
 * position (a bounded repeat of a group is compiled as nested copies, and
 * one step may leave them all), or, over the whole call, once the steps of
 * all start positions pass 10 times the match limit plus 1,000 per subject
 * byte from start_offset on, or the bytes scanned by possessive repeats pass
 * 8 times that (the match limit starts again at every position, and a
 * search that retries a long run from each one, \w+(?=\t) over word
 * characters, took hours over a megabyte); the DFA forms end with the same
 * -65308 after 10,000,000 steps of the DFA matcher (one active state at one
 * character) plus 100 per subject byte from start_offset on, in one call, where
 * PCRE's own pcre_dfa_exec has no limit and its work can grow with the
 * square of the subject.
 *
 * The subject is kept in the handle when a backtracking pattern has named
 * groups, or ZORVAT_KEEP_SUBJECT is set at compile or in this call.
 * No match is the warning 65303 "no match"; a partial match the warning
 * 65312 "partial"; other PCRE results are errors as listed in the guide.
 */

/* Offsets: element i of starts and ends is pair i of the match: the whole
 * match at 0, then the groups up to the highest that took part (-1 for a
 * group that did not). DFA: pair i is the i-th alternative, longest first. */
ZORVAT_API void ZORVAT_CALL zorvat_exec(zorvat_handle handle, StringHandle subject,
                                        int32_t start_offset, int32_t options,
                                        Int32ArrayHandle starts, Int32ArrayHandle ends,
                                        ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_exec2(zorvat_handle handle, StringHandle subject,
                                         int32_t start_offset, int32_t flags, int32_t options,
                                         Int32ArrayHandle starts, Int32ArrayHandle ends,
                                         ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec(zorvat_handle handle, StringHandle subject,
                                            int32_t start_offset, int32_t options,
                                            int32_t ovector_count, int32_t workspace_count,
                                            Int32ArrayHandle starts, Int32ArrayHandle ends,
                                            ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec2(zorvat_handle handle, StringHandle subject,
                                             int32_t start_offset, int32_t flags, int32_t options,
                                             int32_t ovector_count, int32_t workspace_count,
                                             Int32ArrayHandle starts, Int32ArrayHandle ends,
                                             ErrorCluster *error);

/* One capture as a string: capture_index 0 is the whole match (DFA: the
 * longest alternative). An index out of range, a group that took no part, or
 * a capture past the subject reports -65307 and empties substring. */
ZORVAT_API void ZORVAT_CALL zorvat_exec_substring(zorvat_handle handle, StringHandle subject,
                                                  int32_t start_offset, int32_t options,
                                                  int32_t capture_index, StringHandle substring,
                                                  ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_exec_substring2(zorvat_handle handle, StringHandle subject,
                                                   int32_t start_offset, int32_t flags,
                                                   int32_t options, int32_t capture_index,
                                                   StringHandle substring, ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec_substring(zorvat_handle handle, StringHandle subject,
                                                      int32_t start_offset, int32_t options,
                                                      int32_t capture_index, int32_t ovector_count,
                                                      int32_t workspace_count,
                                                      StringHandle substring, ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec_substring2(zorvat_handle handle, StringHandle subject,
                                                       int32_t start_offset, int32_t flags,
                                                       int32_t options, int32_t capture_index,
                                                       int32_t ovector_count,
                                                       int32_t workspace_count,
                                                       StringHandle substring, ErrorCluster *error);

/* The subject split around one capture: before + capture + after is the
 * subject. After no match before holds the whole subject and the other two
 * are empty; after another engine failure (bad offset, partial match,
 * limits) the three come back as they went in; a capture fault (-65307) or
 * exhausted memory empties all three. */
ZORVAT_API void ZORVAT_CALL zorvat_exec_substring_ba(zorvat_handle handle, StringHandle subject,
                                                     int32_t start_offset, int32_t options,
                                                     int32_t capture_index, ByteArrayHandle before,
                                                     ByteArrayHandle capture, ByteArrayHandle after,
                                                     ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_exec_substring_ba2(zorvat_handle handle, StringHandle subject,
                                                      int32_t start_offset, int32_t flags,
                                                      int32_t options, int32_t capture_index,
                                                      ByteArrayHandle before,
                                                      ByteArrayHandle capture,
                                                      ByteArrayHandle after, ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec_substring_ba(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t options,
    int32_t capture_index, int32_t ovector_count, int32_t workspace_count, ByteArrayHandle before,
    ByteArrayHandle capture, ByteArrayHandle after, ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_dfa_exec_substring_ba2(
    zorvat_handle handle, StringHandle subject, int32_t start_offset, int32_t flags,
    int32_t options, int32_t capture_index, int32_t ovector_count, int32_t workspace_count,
    ByteArrayHandle before, ByteArrayHandle capture, ByteArrayHandle after, ErrorCluster *error);

/* ---- Every match in one call ---------------------------------------------------
 *
 * The loop LabVIEW diagrams otherwise build around zorvat_exec2, in one call
 * and by PCRE's own rules for finding every match: after a non-empty match
 * the search goes on from its end; after an empty match at p it first tries
 * at p for a non-empty match (PCRE_NOTEMPTY_ATSTART | PCRE_ANCHORED), and if
 * there is none moves on one character (one byte; a whole character in
 * UTF-8 mode; both bytes of a CR LF when the newline convention is CRLF,
 * ANY or ANYCRLF) and searches from there. Every search gets the options of
 * the call; PCRE_PARTIAL_SOFT and PCRE_PARTIAL_HARD have no meaning for
 * such a loop and are refused (-65302 "bad option"). Backtracking matcher
 * only.
 *
 * Afterwards the handle's latest match is the last match found, so the
 * retrieval functions read it; with no match at all it is a failed match, as
 * after zorvat_exec2 (the subject is kept by the same rules). A PCRE error
 * during the loop ends the call with that error and leaves a failed match.
 * \K in an assertion can make a match end before it starts (-65307 "capture
 * ends before its start") or start before the point its search began
 * (-65307 "match starts before the search start"); either ends the call,
 * that match being the latest.
 */

/* offsets is resized (NumericArrayResize, int32, 2 dimensions) to one row
 * per match and 2 * (capture count + 1) columns: start and end of the whole
 * match, then of each group, -1 for a group that took no part; *match_count
 * is the row count. No match: offsets 0 x 0, count 0, the warning 65303.
 * Any failure empties both (0 x 0, count 0); a result of more than
 * 2^31 - 1 elements reports 2, a refused resize the manager's code. */
ZORVAT_API void ZORVAT_CALL zorvat_exec_all(zorvat_handle handle, StringHandle subject,
                                            int32_t start_offset, int32_t options,
                                            Int32Array2DHandle offsets, int32_t *match_count,
                                            ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_exec_all2(zorvat_handle handle, StringHandle subject,
                                             int32_t start_offset, int32_t flags, int32_t options,
                                             Int32Array2DHandle offsets, int32_t *match_count,
                                             ErrorCluster *error);

/* The subject with its matches from start_offset on replaced (the first
 * max_count of them, or all when max_count is 0 or less); the bytes before
 * start_offset and between matches are copied unchanged. In replacement,
 * $n (all the digits that follow) and ${n} insert group n (0 the whole
 * match), ${name} the named group (of duplicate names the first that took
 * part), $$ a dollar sign; a group that took no part inserts nothing; every
 * other byte is literal. A group the pattern does not have, a $ followed by
 * anything else, or an unclosed ${ reports -65340 "invalid replacement
 * (offset N)", N the offset of that $ in replacement, and leaves result
 * empty. No match: result is the subject, *replaced_count 0, and no warning.
 * Any failure empties result and sets *replaced_count to 0. */
ZORVAT_API void ZORVAT_CALL zorvat_replace(zorvat_handle handle, StringHandle subject,
                                           int32_t start_offset, int32_t options,
                                           StringHandle replacement, int32_t max_count,
                                           StringHandle result, int32_t *replaced_count,
                                           ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_replace2(zorvat_handle handle, StringHandle subject,
                                            int32_t start_offset, int32_t flags, int32_t options,
                                            StringHandle replacement, int32_t max_count,
                                            StringHandle result, int32_t *replaced_count,
                                            ErrorCluster *error);

/* Every match as strings: strings is resized (NumericArrayResize, the
 * pointer-sized unsigned type, 2 dimensions) to one row per match and
 * capture count + 1 columns: the whole match, then each group, the empty
 * string for a group that took no part; *match_count is the row count.
 * The strings' own handles are reused where the array brings them (resized
 * with NumericArrayResize), made with DSNewHandle where it does not (past
 * its size, or a null element), and those past the result's size are
 * disposed with DSDisposeHandle. No match: strings 0 x 0, count 0, the
 * warning 65303. Any failure disposes every string of the array and leaves
 * it 0 x 0, count 0; a refused DSNewHandle reports 2, a refused resize the
 * manager's code. */
ZORVAT_API void ZORVAT_CALL zorvat_find_all(zorvat_handle handle, StringHandle subject,
                                            int32_t start_offset, int32_t options,
                                            StringArray2DHandle strings, int32_t *match_count,
                                            ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_find_all2(zorvat_handle handle, StringHandle subject,
                                             int32_t start_offset, int32_t flags, int32_t options,
                                             StringArray2DHandle strings, int32_t *match_count,
                                             ErrorCluster *error);

/* The subject cut at its matches from start_offset on, as a one-dimensional
 * array of strings: the text before the first match (from byte 0), between
 * each two matches, and after the last; the matched text is in no field,
 * and empty fields are kept, at both ends too (",a,,b," split at "," gives
 * "", "a", "", "b", ""). max_count 0 or less cuts at every match, N at the
 * first N at most (N + 1 fields, the last holding the rest). *field_count
 * is the number of fields. No match: one field, the whole subject, and no
 * warning. The array's strings are handled as by zorvat_find_all; any
 * failure leaves it empty and *field_count 0. */
ZORVAT_API void ZORVAT_CALL zorvat_split(zorvat_handle handle, StringHandle subject,
                                         int32_t start_offset, int32_t options, int32_t max_count,
                                         StringArrayHandle fields, int32_t *field_count,
                                         ErrorCluster *error);
ZORVAT_API void ZORVAT_CALL zorvat_split2(zorvat_handle handle, StringHandle subject,
                                          int32_t start_offset, int32_t flags, int32_t options,
                                          int32_t max_count, StringArrayHandle fields,
                                          int32_t *field_count, ErrorCluster *error);

/* ---- Capture retrieval -------------------------------------------------------
 *
 * Reads a capture of the handle's latest match again; the handle is not
 * changed. index 0 is the whole match (DFA: the longest alternative). The
 * checks, in order: a kept subject (the kept-subject forms only: -65318 when
 * the match kept none, the warning 65318 when it kept an empty one), a
 * successful match ("no match": -65303, or the warning 65303 when
 * ZORVAT_NOMATCH_WARNING was set at compile or at the match), then the
 * capture (-65307: "invalid capture index", "substring index not available",
 * "invalid offset past match", "capture ends before its start"). Every
 * failure empties the outputs.
 */

/* One capture, cut from the subject that the latest match kept (see the
 * matching functions for when a match keeps it). */
ZORVAT_API void ZORVAT_CALL zorvat_get_substring_by_index(zorvat_handle handle, int32_t index,
                                                          StringHandle substring,
                                                          ErrorCluster *error);

/* The kept subject split around one capture. After no match before holds
 * the whole kept subject and the other two are empty; if before cannot be
 * resized then, the three come back as they went in. */
ZORVAT_API void ZORVAT_CALL zorvat_get_substring_by_index_ba(zorvat_handle handle, int32_t index,
                                                             ByteArrayHandle before,
                                                             ByteArrayHandle capture,
                                                             ByteArrayHandle after,
                                                             ErrorCluster *error);

/* One capture cut from the subject passed here (null is empty), kept or
 * not: the stored offsets are applied to it as long as it is long enough. */
ZORVAT_API void ZORVAT_CALL zorvat_get_substring_from_subject(zorvat_handle handle,
                                                              StringHandle subject, int32_t index,
                                                              StringHandle substring,
                                                              ErrorCluster *error);

/* Second name of zorvat_get_substring_from_subject; reports under that name. */
ZORVAT_API void ZORVAT_CALL zorvat_get_substring(zorvat_handle handle, StringHandle subject,
                                                 int32_t index, StringHandle substring,
                                                 ErrorCluster *error);

/* ---- Named groups ---------------------------------------------------------------
 *
 * A name is looked up against the latest match, which must have succeeded
 * (else "no match" as above). A name of at most 32 bytes (the longest group
 * name PCRE allows) is only read; a longer one is grown by one byte to hold a
 * terminating zero, its count unchanged (a null name is the empty name).
 */

/* The capture number of the group called name, -1 on every failure. With
 * PCRE_DUPNAMES given at compile (a match refuses it), the first group of that
 * name that took part ("substring index not available", -65307, when none
 * did); otherwise PCRE's number for the name, set or not. A name the pattern
 * does not have reports -65307 "no substring". An incoming error only sets
 * index to -1. */
ZORVAT_API void ZORVAT_CALL zorvat_get_named_substring_index(zorvat_handle handle,
                                                             StringHandle name, int32_t *index,
                                                             ErrorCluster *error);

/* Second name of zorvat_get_named_substring_index; reports under that name. */
ZORVAT_API void ZORVAT_CALL zorvat_get_substring_index(zorvat_handle handle, StringHandle name,
                                                       int32_t *index, ErrorCluster *error);

/* The named lookup, then zorvat_get_substring_by_index with its number (or
 * -1): a failed lookup's error stands and the outputs are emptied; a lookup
 * that warned of no match is followed by the retrieval's own report. */
ZORVAT_API void ZORVAT_CALL zorvat_get_named_substring(zorvat_handle handle, StringHandle name,
                                                       StringHandle substring, ErrorCluster *error);

/* As zorvat_get_named_substring, with zorvat_get_substring_by_index_ba. */
ZORVAT_API void ZORVAT_CALL zorvat_get_named_substring_ba(zorvat_handle handle, StringHandle name,
                                                          ByteArrayHandle before,
                                                          ByteArrayHandle capture,
                                                          ByteArrayHandle after,
                                                          ErrorCluster *error);

/* Second name of zorvat_get_substring_by_index; reports under that name. */
ZORVAT_API void ZORVAT_CALL zorvat_get_named_substring_by_index(zorvat_handle handle, int32_t index,
                                                                StringHandle substring,
                                                                ErrorCluster *error);

/* ---- One-shot match ------------------------------------------------------------- */

/* Compiles pattern (compile options 0, grown by one byte for a terminating
 * zero, count unchanged), matches it once against subject from start_offset
 * (with PCRE_NOTEMPTY when *not_empty is 1) and splits the subject around
 * capture capture_index: before + match + after is the subject, and
 * *capture_start, *capture_end are the capture's offsets. Nothing outlives
 * the call. Failures set both offsets to -1 unless the capture was found:
 *   incoming error: only the offsets are written;
 *   an index outside 0..captures: the WARNING -65307 "wrong capture index";
 *   no match: the warning 65303;
 *   the group took no part: error 42 "substring index not available";
 *   past the subject or ending before its start: -65307, offsets kept;
 * these four give before the whole subject and empty match and after. A
 * compile error (-65300) or another PCRE failure leaves the strings as they
 * came. */
ZORVAT_API void ZORVAT_CALL zorvat_regex_string(StringHandle subject, StringHandle pattern,
                                                const uint8_t *not_empty, StringHandle before,
                                                StringHandle match, StringHandle after,
                                                int32_t start_offset, int32_t capture_index,
                                                int32_t *capture_start, int32_t *capture_end,
                                                ErrorCluster *error);

/* ---- PCRE's own entry points ------------------------------------------------
 *
 * The library also exports the PCRE 8.39 it is built with (8-bit, UTF-8 and
 * Unicode properties, no JIT), under PCRE's names and with PCRE's behaviour;
 * declare them with PCRE's own pcre.h and pcreposix.h (define PCRE_STATIC
 * on Windows). Functions: pcre_compile, pcre_compile2, pcre_config,
 * pcre_copy_named_substring, pcre_copy_substring, pcre_dfa_exec, pcre_exec,
 * pcre_free_study, pcre_free_substring, pcre_free_substring_list,
 * pcre_fullinfo, pcre_get_named_substring, pcre_get_stringnumber,
 * pcre_get_stringtable_entries, pcre_get_substring, pcre_get_substring_list,
 * pcre_maketables, pcre_refcount, pcre_study, pcre_version; the POSIX layer
 * regcomp, regerror, regexec, regfree. Variables (data): pcre_malloc,
 * pcre_free, pcre_stack_malloc, pcre_stack_free, pcre_callout,
 * pcre_stack_guard. pcre_malloc and pcre_free are also the library's own
 * heap: a host that replaces them must do so before its first call.
 */

#ifdef __cplusplus
}
#endif

#endif /* ZORVAT_H */
