// pcre_exec recurses on the machine stack once per backtracking level, and
// LabVIEW runs call-library nodes on threads with small stacks: a long
// subject under a pattern such as (a|b)*c would overflow the stack long
// before PCRE's recursion limit of 10000000 stops it. Each match therefore
// runs with a recursion limit that the stack left on the calling thread can
// hold, so that such a match ends with PCRE's recursion-limit result.
#pragma once

#include <cstddef>

#include "engine/pcre.h"

// For study data used call after call: *prepared becomes a copy of `stored`
// (or empty study data) that always carries a recursion limit.
void stack_prepare_extra(const pcre_extra *stored, pcre_extra *prepared);

// Sets the recursion limit of *prepared to what the stack left on this
// thread can hold, never above the configured limit, and returns it.
const pcre_extra *stack_limit_extra(pcre_extra *prepared);

// The same for one call: the study data to pass to pcre_exec, made in
// *local. `stored` is never changed.
const pcre_extra *stack_safe_extra(const pcre_extra *stored, pcre_extra *local);

// The match() frame size PCRE reports for this build, in bytes.
int stack_frame_bytes();

// Bytes of machine stack left below the caller on this thread, or 0 when
// that cannot be told.
size_t stack_remaining();
