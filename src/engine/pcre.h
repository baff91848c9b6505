// PCRE is linked statically into the library; its header needs PCRE_STATIC
// everywhere so that no import decoration creeps in on Windows.
#pragma once

#ifndef PCRE_STATIC
#define PCRE_STATIC 1
#endif
#include <pcre.h>

// PCRE_NO_UTF8_CHECK makes PCRE trust that a UTF-8 pattern or subject is
// valid; given invalid bytes it then reads out of bounds and can take the
// process down. A diagram must not be able to crash LabVIEW that way, so the
// library never passes the option on: PCRE checks, and invalid UTF-8 is
// reported as such.
constexpr int kUnsafePcreOptions = PCRE_NO_UTF8_CHECK;
inline int pcre_safe_options(int options) { return options & ~kUnsafePcreOptions; }
