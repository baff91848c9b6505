// Keeping a test's threads on one processor, as on a single-core real-time
// target: a thread woken there waits for the processor while the thread
// that woke it runs on, the harshest order for a lock's fairness.
#pragma once

namespace processors {
// The processor the calling thread runs on now, or -1 when unknown.
int current();
// Keeps the calling thread on `processor`; false when the system refuses.
bool pin(int processor);
}  // namespace processors
