// Records that are made once and reused: a typed pool with stable addresses, and handles that
// notice when the record they name has been let go.
//
// A `Pool<T>` owns every record it ever made, in chunks that never move (the first holds 64,
// each next one twice as many), so a pointer to a record stays good for the pool's life. A
// released record goes on the pool's free list and the next `acquire` takes the last released
// one back (last in, first out), as it was left: its lists keep their room, and the owner sets
// it up again. A `Handle<T>` names a record and the generation it was taken at; releasing the
// record starts a new generation, so `get` of an older handle gives nullptr, before and after
// the record is reused. Nothing here is thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

template <class T> struct Handle {
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t index = kNone;  // slot in the pool
    uint32_t generation = 0; // the slot's generation when the handle was taken

    explicit operator bool() const { return index != kNone; }
    friend bool operator==(Handle a, Handle b) { return a.index == b.index && a.generation == b.generation; }
    friend bool operator!=(Handle a, Handle b) { return !(a == b); }
};

template <class T> class Pool {
  public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // The last released record, as it was left; else a new one, handed to `shape` first (to
    // give it room in its lists, say).
    template <class Shape> T& acquire(Shape&& shape) {
        uint32_t i;
        if (!free_.empty()) {
            i = free_.back();
            free_.pop_back();
        } else {
            i = grow();
            shape(at(i));
        }
        live_[i] = 1;
        return at(i);
    }
    T& acquire() {
        return acquire([](T&) {});
    }

    // The record goes back on the free list; handles to it are gone from now on. A record
    // already free, or not this pool's, is left alone.
    void release(T& r) {
        const uint32_t i = indexOf(&r);
        if (i == Handle<T>::kNone || !live_[i]) return;
        live_[i] = 0;
        ++generation_[i];
        free_.push_back(i);
    }

    // Whether `r` is one of this pool's records and in use.
    bool live(const T& r) const {
        const uint32_t i = indexOf(&r);
        return i != Handle<T>::kNone && live_[i];
    }

    // A handle to a record in use (a null handle for anything else).
    Handle<T> handleOf(const T& r) const {
        const uint32_t i = indexOf(&r);
        if (i == Handle<T>::kNone || !live_[i]) return {};
        return {i, generation_[i]};
    }

    // The record a handle names, or nullptr once it has been released (or for a null handle).
    T* get(Handle<T> h) const {
        if (h.index >= generation_.size() || !live_[h.index] || generation_[h.index] != h.generation)
            return nullptr;
        return const_cast<Pool*>(this)->slot(h.index);
    }

    // The record in slot `i` while it is in use, else nullptr.
    T* liveAt(uint32_t i) const {
        if (i >= live_.size() || !live_[i]) return nullptr;
        return const_cast<Pool*>(this)->slot(i);
    }

    // Makes free records, each handed to `shape`, until `count` exist.
    template <class Shape> void stock(size_t count, Shape&& shape) {
        while (generation_.size() < count) {
            const uint32_t i = grow();
            shape(at(i));
            free_.push_back(i);
        }
    }

    size_t size() const { return generation_.size(); } // records made, in use or free
    size_t freeCount() const { return free_.size(); }  // records free for reuse
    size_t inUse() const { return size() - freeCount(); }

  private:
    static constexpr uint32_t kFirstChunk = 64;

    // Chunk c holds slots kFirstChunk * (2^c - 1) up to kFirstChunk * (2^(c+1) - 1) - 1.
    static uint32_t chunkOf(uint32_t i) {
        uint32_t k = i / kFirstChunk + 1, c = 0;
        while (k >>= 1) ++c;
        return c;
    }
    static uint32_t chunkStart(uint32_t c) { return kFirstChunk * ((1u << c) - 1); }
    static uint32_t chunkSize(uint32_t c) { return kFirstChunk << c; }

    T* slot(uint32_t i) {
        const uint32_t c = chunkOf(i);
        return &chunks_[c][i - chunkStart(c)];
    }
    T& at(uint32_t i) { return *slot(i); }

    // The largest chunks first: each holds as many slots as all before it, so most records are
    // found in the first one or two looked at (a room's 25,000 pellets span ten chunks).
    uint32_t indexOf(const T* p) const {
        const std::less<const T*> before;
        for (uint32_t c = uint32_t(chunks_.size()); c-- > 0;) {
            const T* first = chunks_[c].get();
            const uint32_t used =
                std::min<uint32_t>(chunkSize(c), uint32_t(generation_.size()) - chunkStart(c));
            if (!before(p, first) && before(p, first + used)) return chunkStart(c) + uint32_t(p - first);
        }
        return Handle<T>::kNone;
    }

    // A new slot, in a new chunk when the last is full; the bookkeeping gets room for the
    // whole chunk at once, so releasing records never grows it.
    uint32_t grow() {
        const uint32_t i = uint32_t(generation_.size());
        if (chunkOf(i) == chunks_.size()) {
            const uint32_t c = uint32_t(chunks_.size());
            chunks_.push_back(std::unique_ptr<T[]>(new T[chunkSize(c)]));
            const size_t room = chunkStart(c) + chunkSize(c);
            generation_.reserve(room);
            live_.reserve(room);
            free_.reserve(room);
        }
        generation_.push_back(0);
        live_.push_back(0);
        return i;
    }

    std::vector<std::unique_ptr<T[]>> chunks_;
    std::vector<uint32_t> generation_; // of each slot
    std::vector<uint8_t> live_;        // 1 while the slot's record is in use
    std::vector<uint32_t> free_;       // released slots, the last released at the back
};

// Room for one node of a node-based standard container (a map's entry, say), for a pool of
// nodes behind `PoolAllocator`.
template <size_t kBytes> struct alignas(std::max_align_t) NodeBlock { unsigned char bytes[kBytes]; };

// An allocator for a node-based standard container that takes its nodes from a pool of
// `NodeBlock`s, so that a map whose entries come and go allocates nothing once it has held
// as many as it holds now. Anything larger than a block, or several at once (a bucket
// array), comes from the heap.
template <class T, size_t kBytes = 64> struct PoolAllocator {
    using value_type = T;
    using Block = NodeBlock<kBytes>;
    template <class U> struct rebind { using other = PoolAllocator<U, kBytes>; };

    Pool<Block>* pool;
    explicit PoolAllocator(Pool<Block>& p) : pool(&p) {}
    template <class U> PoolAllocator(const PoolAllocator<U, kBytes>& o) : pool(o.pool) {}

    static constexpr bool fits(size_t n) {
        return n == 1 && sizeof(T) <= kBytes && alignof(T) <= alignof(Block);
    }
    T* allocate(size_t n) {
        if (fits(n)) return reinterpret_cast<T*>(pool->acquire().bytes);
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) {
        if (fits(n))
            pool->release(*reinterpret_cast<Block*>(p));
        else
            ::operator delete(p);
    }
    template <class U> bool operator==(const PoolAllocator<U, kBytes>& o) const { return pool == o.pool; }
    template <class U> bool operator!=(const PoolAllocator<U, kBytes>& o) const { return pool != o.pool; }
};
