// pcre_exec recurses on the machine stack once per backtracking level,
// pcre_dfa_exec once per recursion, assertion or atomic group, and
// pcre_compile once per nested group; LabVIEW runs call-library nodes on
// threads with small stacks, where any of them would overflow the stack
// long before PCRE's own limits stop it. Each backtracking match therefore
// runs with a recursion limit that the stack left on the calling thread can
// hold, and the compiler and the DFA matcher ask before each nested level
// whether the stack has room for it (a check of ours built into PCRE), so
// that they end with a compile error or PCRE's recursion-limit result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pcre.h"

// Installs the compiler's and the DFA matcher's stack check; once, at load,
// before any call can compile or match.
void stack_guard_attach();

// For study data used call after call: *prepared becomes a copy of `stored`
// (or empty study data) that always carries a recursion limit and has the
// copies of subroutine calls, the group ends and the calls of the whole
// search counted against the match limit (kPcreExtraChargeCopies,
// kPcreExtraChargeGroupEnds, kPcreExtraChargeSearch).
void stack_prepare_extra(const pcre_extra *stored, pcre_extra *prepared);

// Sets the recursion limit of *prepared to what the stack left on this
// thread can hold, never above the configured limit, and returns it.
const pcre_extra *stack_limit_extra(pcre_extra *prepared);

// The same for one call: the study data to pass to pcre_exec, made in
// *local. `stored` is never changed.
const pcre_extra *stack_safe_extra(const pcre_extra *stored, pcre_extra *local);

// The match() frame size PCRE reports for this build, in bytes.
int stack_frame_bytes();

// What a thread's stack holds below a frame at `here`, given the lowest
// address a call may use there (0: the stack could not be found): its bytes,
// 0 at or below that floor, kStackRoomUnknown for a stack not found.
constexpr size_t kStackRoomUnknown = SIZE_MAX;
size_t stack_room(uintptr_t floor, uintptr_t here);

// The same for the caller on this thread.
size_t stack_remaining();

// Backtracking levels that `room` bytes of stack allow: at least 1 (the
// level a match starts in), at most the configured recursion limit, which
// an unknown stack gets.
unsigned long stack_levels(size_t room);

// Bytes kept clear below the deepest level PCRE may enter: its own frames
// beyond the one it is in, a callout, and whatever the host does on this
// stack after we return.
constexpr size_t kStackReservedBytes = 32 * 1024;

// The check behind PCRE's nested levels: nonzero when this thread's stack
// has less than kStackReservedBytes left (or none, below its floor).
int stack_check();
