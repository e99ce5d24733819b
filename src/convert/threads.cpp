#include "convert/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

void* runThread(void* thread)
{
    static_cast<Thread*>(thread)->run();
    return nullptr;
}

// The processors that cgroup v2's "cpu.max" of the process's cgroup, and of each cgroup above it,
// allows time for ("quota period", or "max"); 0 where none is set.
unsigned cgroupProcessors()
{
    std::ifstream membership("/proc/self/cgroup");
    std::string path;
    for (std::string line; std::getline(membership, line);) {
        if (line.rfind("0::", 0) == 0)
            path = line.substr(3);
    }
    if (path.empty())
        return 0;
    unsigned processors = 0;
    for (;;) {
        std::ifstream max("/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cpu.max");
        std::string quota;
        double period = 0;
        if (max >> quota >> period && quota != "max" && period > 0) {
            const double allowed = std::ceil(std::stod(quota) / period);
            const auto whole = static_cast<unsigned>(std::clamp(allowed, 1.0, 1e6));
            processors = processors == 0 ? whole : std::min(processors, whole);
        }
        if (path == "/" || path.empty())
            break;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return processors;
}

} // namespace

bool startThread(Thread& thread, std::size_t stackSize)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    const bool started = pthread_attr_setstacksize(&attributes, stackSize) == 0 &&
                         pthread_create(&thread.handle, &attributes, runThread, &thread) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void joinThread(Thread& thread)
{
    pthread_join(thread.handle, nullptr);
}

unsigned usableProcessors()
{
    unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        processors = static_cast<unsigned>(CPU_COUNT(&set));
    try {
        if (const unsigned quota = cgroupProcessors())
            processors = std::min(processors, quota);
    } catch (const std::exception&) {
        // A cpu.max that can't be read as numbers sets no quota.
    }
    return processors;
}

void limitHeapArenas(unsigned threads)
{
#ifdef M_ARENA_MAX
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    // An arena takes 64 MiB of address space, and twice that while it is made; allow one for each
    // 256 MiB of the limit, besides the one that every thread can share.
    const rlim_t perArena = rlim_t(256) << 20;
    const auto arenas = static_cast<int>(1 + std::min<rlim_t>(threads, limit.rlim_cur / perArena));
    ::mallopt(M_ARENA_MAX, arenas);
#else
    static_cast<void>(threads);
#endif
}

std::size_t allowStack(std::size_t wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0)
        return 0;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_STACK, &limit);
        ::getrlimit(RLIMIT_STACK, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::size_t>::max()
                                           : static_cast<std::size_t>(limit.rlim_cur);
}
