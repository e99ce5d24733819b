#pragma once

#include <cstddef>
#include <functional>

#include <pthread.h>

// Threads with a stack of a given size, which rules need (see patternlimits.h), and what the
// system lets the tool run on.

// A thread that runs `run` once started, until it is joined.
struct Thread {
    std::function<void()> run;
    pthread_t handle{};
};

// Starts `thread` with a stack of `stackSize` bytes; false when the system can't start one more
// thread (too little address space, too many threads).
bool startThread(Thread& thread, std::size_t stackSize);

void joinThread(Thread& thread);

// The processors this process may run on: those of its CPU affinity mask, and no more than its
// cgroup's CPU quota allows time for, where one is set. At least 1.
unsigned usableProcessors();

// Keeps the C library from making a heap arena of its own for each of `threads` threads where
// the address space is limited (ulimit -v) and can't hold them: an arena that can't be made
// leaves its thread allocating every block with a call to the system of its own, and trying again
// to make the arena at each. Where the address space is not limited, every thread keeps an arena
// of its own, so that threads need not take turns at allocating.
void limitHeapArenas(unsigned threads);

// Lets this thread's stack grow to `wanted` bytes where the stack limit allows (the main thread's
// stack grows with the soft limit, which may be raised up to the hard one), and returns the most
// it may grow to.
std::size_t allowStack(std::size_t wanted);
