// SPDX-License-Identifier: GPL-3.0-or-later
// Wiping of secrets, constant-time comparison, secret memory kept out of dumps and swap, and the
// non-dumpable process.
#include "platform/SecureMemory.h"
#include "platform/AllocationTestSeam.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace quarzel {

void SecureWipe(void* p, std::size_t n, TWipePasses Passes) noexcept {
    if (p == nullptr || n == 0) return;
    const std::size_t first = Passes == TWipePasses::All ? 0 : std::size(kWipePatterns) - 1;
    for (std::size_t i = first; i < std::size(kWipePatterns); ++i) {
        std::memset(p, kWipePatterns[i], n);
        // Tells the compiler the memory is observed after each pass, so no pass is dropped.
        __asm__ __volatile__("" : : "r"(p) : "memory");
    }
}

namespace {

// NOLINTNEXTLINE(bugprone-exception-escape): a resize within the capacity does not allocate
template <class TString> void WipeWhole(TString& s) noexcept {
    s.resize(s.capacity());
    SecureWipe(s.data(), s.size());
    s.clear();
}

} // namespace

void SecureWipeString(std::string& s) noexcept {
    WipeWhole(s);
}

// NOLINTNEXTLINE(bugprone-exception-escape): as WipeWhole
void SecureWipeString(SecureBytes& s) noexcept {
    WipeWhole(s);
}

bool ConstantTimeEqual(const std::uint8_t* a, std::size_t alen, const std::uint8_t* b,
                       std::size_t blen) noexcept {
    if (alen != blen) return false;
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < alen; ++i)
        diff = static_cast<std::uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

void KeepProcessOutOfCoreDumps() noexcept {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

namespace {

// This memory bypasses the sanitizer's allocator; marking what lies outside the live blocks keeps
// overruns and uses after release visible in sanitizer builds (no-ops otherwise).
void Poison(const void* p, std::size_t n) noexcept {
    ASAN_POISON_MEMORY_REGION(p, n);
    (void)p, (void)n;
}
void Unpoison(const void* p, std::size_t n) noexcept {
    ASAN_UNPOISON_MEMORY_REGION(p, n);
    (void)p, (void)n;
}

std::size_t PageSize() noexcept {
    static const std::size_t page = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return page;
}

// What this process locks at most: the soft RLIMIT_MEMLOCK, so that root, whom the limit does
// not bind, does not pin gigabytes of memory streams either.
std::size_t LockBudget() noexcept {
    static const std::size_t budget = [] {
        constexpr std::size_t kCap = std::size_t{64} << 20;
        rlimit l{};
        if (::getrlimit(RLIMIT_MEMLOCK, &l) != 0) return std::size_t{0};
        return l.rlim_cur == RLIM_INFINITY ? kCap : std::min<std::size_t>(l.rlim_cur, kCap);
    }();
    return budget;
}

std::atomic<std::size_t> gLocked{0};

// Advises and locks whole pages that belong to secret memory only. True when they are locked.
bool ProtectPages(void* p, std::size_t len) noexcept {
#ifdef MADV_DONTDUMP
    ::madvise(p, len, MADV_DONTDUMP);
#endif
    std::size_t now = gLocked.load(std::memory_order_relaxed);
    do {
        if (now + len > LockBudget()) return false;
    } while (!gLocked.compare_exchange_weak(now, now + len, std::memory_order_relaxed));
    if (::mlock(p, len) == 0) return true;
    gLocked.fetch_sub(len, std::memory_order_relaxed);
    return false;
}

void* MapPages(std::size_t len) {
    void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

// Small blocks: size classes of 16 to 1024 bytes, each carved from runs of pages of its own. A
// freed block (wiped) goes back on its class's list; the pages are never returned, so no lock
// or advice on them ends while a block on them is in use.
constexpr std::size_t kMinBlock = 16, kMaxSmall = 1024, kClasses = 7; // 16 << 6 == 1024
constexpr std::size_t kRunPages = 4;

struct TFreeBlock {
    TFreeBlock* Next;
};

struct TPool {
    std::mutex Lock;
    TFreeBlock* Free[kClasses] = {};
};

TPool& Pool() {
    static TPool* pool = new TPool; // never destroyed: blocks may be freed during exit
    return *pool;
}

std::size_t ClassOf(std::size_t n) noexcept {
    std::size_t c = 0;
    while ((kMinBlock << c) < n)
        ++c;
    return c;
}

// Large blocks: a header in front of the block on pages of their own.
struct alignas(16) TLargeHeader {
    std::size_t Mapped;
    bool Locked;
};

// Freed large blocks (wiped) kept for the next of about their size, with their advice and lock:
// a compressed file needs two memory streams, and mapping, advising, locking and unmapping them
// anew for each of many small files would double the time of such a run.
struct TLargeCache {
    static constexpr std::size_t kMaxBlocks = 16, kMaxBytes = std::size_t{32} << 20;
    std::mutex Lock;
    TLargeHeader* Blocks[kMaxBlocks] = {};
    std::size_t Count = 0, Bytes = 0;

    TLargeHeader* Take(std::size_t len) {
        std::lock_guard<std::mutex> l(Lock);
        for (std::size_t i = 0; i < Count; ++i)
            if (Blocks[i]->Mapped >= len && Blocks[i]->Mapped / 2 <= len) {
                TLargeHeader* h = Blocks[i];
                Blocks[i] = Blocks[--Count];
                Bytes -= h->Mapped;
                return h;
            }
        return nullptr;
    }
    bool Keep(TLargeHeader* h) {
        std::lock_guard<std::mutex> l(Lock);
        if (Count == kMaxBlocks || Bytes + h->Mapped > kMaxBytes) return false;
        Blocks[Count++] = h;
        Bytes += h->Mapped;
        return true;
    }
};

TLargeCache& LargeCache() {
    static TLargeCache* cache = new TLargeCache; // never destroyed, as the pool
    return *cache;
}

} // namespace

void* AllocateSecret(std::size_t n) {
    allocation_test_seam::Check(n);
    if (n <= kMaxSmall) {
        const std::size_t c = ClassOf(n), size = kMinBlock << c;
        TPool& pool = Pool();
        std::lock_guard<std::mutex> l(pool.Lock);
        if (!pool.Free[c]) {
            const std::size_t len = kRunPages * PageSize();
            auto* run = static_cast<std::uint8_t*>(MapPages(len));
            ProtectPages(run, len);
            for (std::size_t at = len; at >= size; at -= size) {
                auto* b = reinterpret_cast<TFreeBlock*>(run + at - size);
                b->Next = pool.Free[c];
                pool.Free[c] = b;
            }
            Poison(run, len);
        }
        TFreeBlock* b = pool.Free[c];
        Unpoison(b, sizeof(TFreeBlock));
        pool.Free[c] = b->Next;
        b->Next = nullptr;
        Poison(b, size);
        Unpoison(b, n);
        return b;
    }
    const std::size_t page = PageSize();
    if (n > SIZE_MAX - sizeof(TLargeHeader) - page) throw std::bad_alloc();
    const std::size_t len = (n + sizeof(TLargeHeader) + page - 1) / page * page;
    TLargeHeader* h = LargeCache().Take(len);
    if (!h) {
        h = static_cast<TLargeHeader*>(MapPages(len));
        h->Mapped = len;
        h->Locked = ProtectPages(h, len);
    }
    Poison(h + 1, h->Mapped - sizeof(TLargeHeader));
    Unpoison(h + 1, n);
    return h + 1;
}

void FreeSecret(void* p, std::size_t n) noexcept {
    if (p == nullptr) return;
    SecureWipe(p, n);
    if (n <= kMaxSmall) {
        const std::size_t c = ClassOf(n);
        TPool& pool = Pool();
        std::lock_guard<std::mutex> l(pool.Lock);
        auto* b = static_cast<TFreeBlock*>(p);
        Unpoison(b, sizeof(TFreeBlock)); // a block of 0 bytes was all poisoned
        b->Next = pool.Free[c];          // a pointer is no secret
        pool.Free[c] = b;
        Poison(b, kMinBlock << c);
        return;
    }
    auto* h = static_cast<TLargeHeader*>(p) - 1;
    Poison(h + 1, h->Mapped - sizeof(TLargeHeader));
    if (LargeCache().Keep(h)) return;
    const std::size_t len = h->Mapped;
    const bool locked = h->Locked;
    Unpoison(h, len); // the range may be mapped again for anything
    ::munmap(h, len); // ends the lock and the advice of these pages, which hold nothing else
    if (locked) gLocked.fetch_sub(len, std::memory_order_relaxed);
}

std::size_t LockedSecretBytes() noexcept {
    return gLocked.load(std::memory_order_relaxed);
}

} // namespace quarzel
