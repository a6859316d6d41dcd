// The few C++ runtime services the installer program uses, written here so
// that the program is built without C++ exceptions and carries none of the
// runtime's exception machinery: the runtime's own versions of these throw
// or call std::terminate, and either brings in the whole unwinder.
#include "RunLog.h"

#include <windows.h>

#include <cstdlib>
#include <new>

namespace {

// Memory that a block cannot have is the end of the program: nothing can
// carry on without the block, and nothing can unwind to a caller that could.
// The run's journal stays, so the next run takes its changes back. Allocations
// that may fail for their size (buffers, jobs) ask with std::nothrow instead
// and carry on.
[[noreturn]] void OutOfMemory()
{
    // The line itself needs memory: a failure while writing it ends at once.
    static volatile LONG logging = 0;
    if (::InterlockedExchange(&logging, 1) == 0) RunLog("the installer stops: out of memory");
    ::TerminateProcess(::GetCurrentProcess(), ERROR_INSTALL_FAILURE);
    std::abort();
}

// A block of size bytes (one for 0, so that each has an address of its own),
// or null.
void* TryAllocate(std::size_t size) { return std::malloc(size ? size : 1); }

void* Allocate(std::size_t size)
{
    if (void* block = TryAllocate(size)) return block;
    OutOfMemory();
}

}  // namespace

// The runtime's own std::nothrow comes in one object with its new-handler,
// which the program never sets.
const std::nothrow_t std::nothrow{};

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

extern "C" {

// A pure virtual function called during a constructor or destructor: a bug,
// ended as the runtime ends it.
void __cxa_pure_virtual() { std::abort(); }

// Function-local statics with dynamic initialisation are made once, whichever
// thread asks first (the system DLLs' function tables, the run log). The
// guard's first byte says the object is made; its second that a thread is
// making it, which the others wait for.
int __cxa_guard_acquire(long long* guard)
{
    auto* const state = reinterpret_cast<volatile char*>(guard);
    for (;;) {
        if (__atomic_load_n(&state[0], __ATOMIC_ACQUIRE)) return 0;
        char idle = 0;
        if (__atomic_compare_exchange_n(&state[1], &idle, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return 1;
        ::SwitchToThread();
    }
}

void __cxa_guard_release(long long* guard)
{
    auto* const state = reinterpret_cast<volatile char*>(guard);
    __atomic_store_n(&state[0], 1, __ATOMIC_RELEASE);
}

void __cxa_guard_abort(long long* guard)
{
    auto* const state = reinterpret_cast<volatile char*>(guard);
    __atomic_store_n(&state[1], 0, __ATOMIC_RELEASE);
}

}  // extern "C"
