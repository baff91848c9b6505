// PCRE is linked statically into the library; its header needs PCRE_STATIC
// everywhere so that no import decoration creeps in on Windows.
#pragma once

#ifndef PCRE_STATIC
#define PCRE_STATIC 1
#endif
#include <pcre.h>
