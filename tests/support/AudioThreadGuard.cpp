/*
 * Replaces the global allocation operators and the blocking pthread and semaphore calls with
 * versions that count and then forward. The counters belong to the calling thread and move only
 * while a guard is alive on it. A guard notes the totals when it starts and reports the
 * difference, so nothing is ever reset. Build macros decide which replacements are compiled in,
 * and countsLocks() and countsAllocations() tell the tests about the same choice.
 */
#include "AudioThreadGuard.h"

#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

namespace
{
struct Counters
{
    std::uint64_t allocs = 0, frees = 0, locks = 0;
    // A nesting depth and not a flag, so the end of an inner guard leaves the outer one counting.
    int active = 0;
};

// Per-thread storage spares the hooks any lock or atomic. The constant initial values matter too:
// no constructor has to run when operator new first touches the counters.
thread_local Counters counters;

inline void noteAlloc() noexcept { if (counters.active > 0) ++counters.allocs; }
inline void noteFree (void* p) noexcept { if (p != nullptr && counters.active > 0) ++counters.frees; }
inline void noteLock() noexcept { if (counters.active > 0) ++counters.locks; }

void* allocate (std::size_t size)
{
    // Counted before the attempt, so a failed allocation counts as well.
    noteAlloc();
    // operator new must return a non-null pointer even for size zero, while malloc (0) may return
    // null, which would be mistaken for lack of memory below.
    if (size == 0)
        size = 1;
    if (auto* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t al)
{
    noteAlloc();
    auto alignment = static_cast<std::size_t> (al);
    // posix_memalign refuses alignments smaller than a pointer: a request for 4 is raised to 8 on
    // a 64-bit system.
    if (alignment < sizeof (void*))
        alignment = sizeof (void*);
    void* p = nullptr;
    if (posix_memalign (&p, alignment, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace qvtest
{
// Guards may nest. If the outer one has seen 3 allocations and the inner one then sees 2, the
// inner reports 2 and the outer 5.
AudioThreadGuard::AudioThreadGuard()
    : allocStart (counters.allocs), freeStart (counters.frees), lockStart (counters.locks), wasActive (counters.active > 0)
{
    ++counters.active;
}

AudioThreadGuard::~AudioThreadGuard() { --counters.active; }

std::uint64_t AudioThreadGuard::allocations() const { return counters.allocs - allocStart; }
std::uint64_t AudioThreadGuard::frees() const { return counters.frees - freeStart; }
std::uint64_t AudioThreadGuard::locks() const { return counters.locks - lockStart; }

bool AudioThreadGuard::countsLocks()
{
#if defined(QV_SANITIZED) || defined(QV_RTSAN)
    return false;
#else
    return true;
#endif
}

bool AudioThreadGuard::countsAllocations()
{
#if defined(QV_SANITIZED)
    return false;
#else
    return true;
#endif
}
} // namespace qvtest

#if !defined(QV_SANITIZED)
// Sanitizers replace the allocator themselves; there the allocation counts stay at zero.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // allocate() reports failure by throwing, and an exception leaving a noexcept function would
    // end the program, so it becomes null here.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t al) { return allocateAligned (size, al); }
void* operator new[] (std::size_t size, std::align_val_t al) { return allocateAligned (size, al); }
// free() suits every form of delete here, since memory from malloc and from posix_memalign is
// released the same way.
void operator delete (void* p) noexcept { noteFree (p); std::free (p); }
void operator delete[] (void* p) noexcept { noteFree (p); std::free (p); }
void operator delete (void* p, std::size_t) noexcept { noteFree (p); std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { noteFree (p); std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { noteFree (p); std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { noteFree (p); std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { noteFree (p); std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { noteFree (p); std::free (p); }
#endif

#if !defined(QV_SANITIZED) && !defined(QV_RTSAN)
// RealtimeSanitizer intercepts these itself.
// Blocking lock entry points, forwarded to the C library after counting.
// glibc keeps its own entry points under older symbol versions; bind to those directly so
// that the first lock needs no symbol lookup.
__asm__ (".symver qvRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver qvRealRdLock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver qvRealWrLock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

extern "C" {
// These names are bound to the C library by the lines above. Calling pthread_mutex_lock from its
// own replacement would recurse without end.
int qvRealMutexLock (pthread_mutex_t*);
int qvRealRdLock (pthread_rwlock_t*);
int qvRealWrLock (pthread_rwlock_t*);

int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    return qvRealMutexLock (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    noteLock();
    return qvRealRdLock (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    noteLock();
    return qvRealWrLock (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_cond_t*, pthread_mutex_t*);
    // glibc carries more than one version of this function, with different condition variable
    // layouts, so the wanted one is named. The static keeps the address, so the lookup is done
    // once.
    static Fn real = reinterpret_cast<Fn> (dlvsym (RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
    noteLock();
    return real (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    using Fn = int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
    static Fn real = reinterpret_cast<Fn> (dlvsym (RTLD_NEXT, "pthread_cond_timedwait", "GLIBC_2.3.2"));
    noteLock();
    return real (c, m, t);
}

int sem_wait (sem_t* s)
{
    using Fn = int (*) (sem_t*);
    // RTLD_NEXT skips this definition and finds the one in the library behind it.
    static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "sem_wait"));
    noteLock();
    return real (s);
}
}
#endif
