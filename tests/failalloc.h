// Makes one chosen allocation of the whole process fail, as a system short of memory
// does: the n-th call of malloc, calloc, realloc or an aligned allocation after arm(n)
// returns null with ENOMEM, and every other succeeds. operator new comes through malloc.
// Linked into a test, arm() chooses; preloaded into a program (LD_PRELOAD), FAILALLOC_N
// counts from the program's start.
#pragma once

namespace failalloc {

void arm(long n);
// Disarms; whether the chosen allocation was reached.
bool disarm();

} // namespace failalloc
