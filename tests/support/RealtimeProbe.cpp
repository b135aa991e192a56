/*
 * Counts the heap allocations and mutex locks made by one thread while a probe is alive, by
 * replacing the allocator entry points and pthread_mutex_lock with versions that bump a counter
 * and then forward. The flag and both counters are thread_local, so only the thread that made the
 * probe is counted. Constructing a probe zeroes the counts and arms it, destroying it disarms it,
 * and the accessors can read the counts at any point in between. The C-level overrides exist only
 * outside sanitizer builds, while operator new counts in every build, and canCountAllocations
 * reports which case was compiled.
 */
#include "support/RealtimeProbe.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
// Thread-local, so allocations and locks on any other thread never reach this thread's counts.
thread_local bool armed = false;
thread_local int allocationCount = 0;
thread_local int lockCount = 0;

inline void noteAllocation() noexcept
{
    if (armed)
        ++allocationCount;
}
} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Left out under ASan and TSan, which interpose malloc and the lock functions themselves.
extern "C"
{
    // glibc's own entry points, called directly so that the overrides below forward without
    // calling back into themselves.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (armed)
            ++lockCount;
        using Lock = int (*) (pthread_mutex_t*);
        // RTLD_NEXT finds the next definition after this one. The function-local static caches it,
        // so the lookup happens once.
        static const auto realLock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        return realLock (mutex);
    }
}
#define ZQ_COUNTS_ALLOCATIONS 1
#else
#define ZQ_COUNTS_ALLOCATIONS 0
#endif

void* operator new (size_t size)
{
    noteAllocation();
    // A zero-byte request becomes one byte, so that each new still returns a distinct pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (size_t size)
{
    return operator new (size);
}

void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

// Every delete form uses std::free, which pairs with the malloc behind every new form here.
void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, size_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, size_t) noexcept
{
    std::free (p);
}

namespace zqtest
{

RealtimeProbe::RealtimeProbe()
{
    // The counts are zeroed before the probe is armed, so a new probe never carries over totals
    // from an earlier one on this thread.
    allocationCount = 0;
    lockCount = 0;
    armed = true;
}

RealtimeProbe::~RealtimeProbe()
{
    armed = false;
}

int RealtimeProbe::allocations() const
{
    return allocationCount;
}

int RealtimeProbe::locks() const
{
    return lockCount;
}

bool RealtimeProbe::canCountAllocations()
{
    return ZQ_COUNTS_ALLOCATIONS != 0;
}

} // namespace zqtest
