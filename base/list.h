#pragma once
// The three containers of the code base. Elements are copied in and out by value,
// so element types must be trivially copyable.
//
//   List<T>        growable array, one thread only; grows 64 elements at a time.
//   LockedList<T>  array of simulated objects guarded by its own mutex; doubles.
//   Channel<T>     blocking FIFO ring between threads; doubles when full, halves
//                  when at most a quarter full, never below its minimum capacity.

#include "base/log.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

// A process-lifetime object whose destructor never runs. Queues that detached
// worker threads block on must be immortal: destroying a condition variable
// with a blocked waiter hangs the exiting process, and freeing storage a
// worker still touches during exit is a use after free.
//   Immortal<Channel<Job>> jobs;  channel_put(*jobs, job);
template <typename T>
class Immortal {
  public:
    Immortal() { ::new (static_cast<void*>(storage)) T(); }
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;
    T& operator*() { return *std::launder(reinterpret_cast<T*>(storage)); }
    T* operator->() { return &**this; }

  private:
    alignas(T) unsigned char storage[sizeof(T)];
};

namespace detail {
// realloc that ends the process under the exhausted-memory convention.
inline void* realloc_or_die(void* old, size_t bytes, const char* file, const char* function, int line) {
    void* fresh = std::realloc(old, bytes ? bytes : 1);
    if (!fresh) fatal_out_of_memory(file, function, line);
    return fresh;
}
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
} // namespace detail

// ---------------------------------------------------------------- List

template <typename T>
struct List {
    static_assert(std::is_trivially_copyable_v<T>, "List elements are copied bytewise");
    T* elements = nullptr;
    int count = 0;
    int element_size = 0; // 0: never created
    int mem_size = 0;     // bytes allocated

    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() { std::free(elements); }
};

template <typename T>
void list_create(List<T>& list) {
    std::free(list.elements);
    list.elements = nullptr;
    list.count = 0;
    list.element_size = static_cast<int>(sizeof(T));
    list.mem_size = 0;
}

// Keeps storage for exactly 64 elements; count becomes 0.
template <typename T>
void list_clear(List<T>& list) {
    size_t bytes = sizeof(T) * 64;
    void* fresh = std::realloc(list.elements, bytes);
    if (fresh) {
        list.elements = static_cast<T*>(fresh);
        list.mem_size = static_cast<int>(bytes);
    }
    list.count = 0;
}

// Clears a list that exists, creates one that does not (callers that run twice).
template <typename T>
void list_reset(List<T>& list) {
    if (list.element_size != 0)
        list_clear(list);
    else
        list_create(list);
}

// Appends a copy; the returned address is valid until the next add or clear.
template <typename T>
T* list_add(List<T>& list, const T& element) {
    if (list.element_size == 0) list_create(list);
    if (static_cast<long>(list.count + 1) * list.element_size > list.mem_size) {
        int grown = list.mem_size + list.element_size * 64;
        list.elements = static_cast<T*>(
            detail::realloc_or_die(list.elements, static_cast<size_t>(grown), __FILE__, "list_add", __LINE__));
        list.mem_size = grown;
    }
    std::memcpy(static_cast<void*>(&list.elements[list.count]), &element, sizeof(T));
    return &list.elements[list.count++];
}

template <typename T>
T* list_get(List<T>& list, int index) {
    return &list.elements[index];
}

template <typename T>
const T* list_get(const List<T>& list, int index) {
    return &list.elements[index];
}

template <typename T>
int list_size(const List<T>& list) {
    return list.count;
}

// ---------------------------------------------------------------- LockedList

template <typename T>
struct LockedList {
    static_assert(std::is_trivially_copyable_v<T>, "LockedList elements are copied bytewise");
    T* elements = nullptr;
    unsigned count = 0;
    unsigned capacity = 0;
    int element_size = static_cast<int>(sizeof(T));
    // Guards every field and element. Walkers hold it for the whole walk and
    // continue at i + 1 after removing element i (the moved element is visited
    // by the next walk).
    std::mutex lock;

    LockedList() = default;
    LockedList(const LockedList&) = delete;
    LockedList& operator=(const LockedList&) = delete;
    ~LockedList() { std::free(elements); }
};

template <typename T>
void locked_list_init(LockedList<T>& list, unsigned capacity) {
    std::lock_guard<std::mutex> guard(list.lock);
    list.elements = static_cast<T*>(
        detail::realloc_or_die(list.elements, sizeof(T) * capacity, __FILE__, "locked_list_init", __LINE__));
    list.capacity = capacity;
    list.count = 0;
}

// Takes the lock itself.
template <typename T>
void locked_list_add(LockedList<T>& list, const T& element) {
    std::lock_guard<std::mutex> guard(list.lock);
    if (list.count >= list.capacity) {
        unsigned grown = list.capacity ? list.capacity * 2 : 1;
        list.elements = static_cast<T*>(
            detail::realloc_or_die(list.elements, sizeof(T) * grown, __FILE__, "locked_list_add", __LINE__));
        list.capacity = grown;
    }
    std::memcpy(static_cast<void*>(&list.elements[list.count]), &element, sizeof(T));
    list.count++;
}

// Caller holds the lock (it is walking the list): the last element moves into
// slot index.
template <typename T>
void locked_list_remove(LockedList<T>& list, unsigned index) {
    // The last element copies onto itself otherwise, which memcpy does not allow.
    if (list.count > 1 && index != list.count - 1)
        std::memcpy(static_cast<void*>(&list.elements[index]), &list.elements[list.count - 1], sizeof(T));
    list.count--;
}

// ---------------------------------------------------------------- Channel

template <typename T>
struct Channel {
    static_assert(std::is_trivially_copyable_v<T>, "Channel elements are copied bytewise");
    int element_size = static_cast<int>(sizeof(T));
    unsigned min_capacity = 0;
    unsigned capacity = 0;
    unsigned count = 0;
    unsigned write_index = 0;
    unsigned read_index = 0;
    T* elements = nullptr;
    std::mutex lock;
    std::condition_variable signal; // after every put and every take

    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() { std::free(elements); }
};

template <typename T>
bool channel_init(Channel<T>& channel, unsigned min_capacity) {
    std::lock_guard<std::mutex> guard(channel.lock);
    if (min_capacity == 0) min_capacity = 1;
    void* storage = std::malloc(sizeof(T) * min_capacity);
    if (!storage) return false;
    std::free(channel.elements);
    channel.elements = static_cast<T*>(storage);
    channel.min_capacity = min_capacity;
    channel.capacity = min_capacity;
    channel.count = channel.write_index = channel.read_index = 0;
    return true;
}

namespace detail {
template <typename T>
void channel_grow(Channel<T>& c) {
    unsigned old_capacity = c.capacity;
    unsigned grown = old_capacity * 2;
    c.elements = static_cast<T*>(realloc_or_die(c.elements, sizeof(T) * grown, __FILE__, "channel_put", __LINE__));
    if (c.write_index <= c.read_index) {
        // The run wraps: move its upper part to the new end.
        unsigned tail = old_capacity - c.read_index;
        std::memmove(static_cast<void*>(&c.elements[grown - tail]), &c.elements[c.read_index], sizeof(T) * tail);
        c.read_index += grown - old_capacity;
    }
    c.capacity = grown;
}

template <typename T>
void channel_shrink(Channel<T>& c) {
    unsigned half = c.capacity / 2;
    if (c.write_index > half && c.read_index < c.write_index) {
        // Contiguous but reaching above half: move the run to the start.
        std::memmove(static_cast<void*>(&c.elements[0]), &c.elements[c.read_index], sizeof(T) * c.count);
        c.read_index = 0;
        c.write_index = c.count;
    } else if (c.write_index < c.read_index) {
        // Wrapping run: move its upper part down so that it ends at half.
        unsigned tail = c.capacity - c.read_index;
        std::memmove(static_cast<void*>(&c.elements[half - tail]), &c.elements[c.read_index], sizeof(T) * tail);
        c.read_index -= c.capacity - half;
    }
    void* fresh = std::realloc(c.elements, sizeof(T) * half);
    if (fresh) c.elements = static_cast<T*>(fresh);
    c.capacity = half;
    c.read_index %= half;
    c.write_index %= half;
}
} // namespace detail

// Never blocks for space.
template <typename T>
void channel_put(Channel<T>& channel, const T& element) {
    {
        std::lock_guard<std::mutex> guard(channel.lock);
        if (channel.count == channel.capacity) detail::channel_grow(channel);
        std::memcpy(static_cast<void*>(&channel.elements[channel.write_index]), &element, sizeof(T));
        channel.count++;
        channel.write_index = (channel.write_index + 1) % channel.capacity;
    }
    channel.signal.notify_all();
}

// Puts `count` elements in order under one lock and wakes every waiter once,
// so that waiting consumers all start on them together. Never blocks for space.
template <typename T>
void channel_put_all(Channel<T>& channel, const T* elements, unsigned count) {
    {
        std::lock_guard<std::mutex> guard(channel.lock);
        for (unsigned i = 0; i < count; i++) {
            if (channel.count == channel.capacity) detail::channel_grow(channel);
            std::memcpy(static_cast<void*>(&channel.elements[channel.write_index]), &elements[i], sizeof(T));
            channel.count++;
            channel.write_index = (channel.write_index + 1) % channel.capacity;
        }
    }
    channel.signal.notify_all();
}

// Blocks while the channel is empty.
template <typename T>
void channel_take(Channel<T>& channel, T* destination) {
    {
        std::unique_lock<std::mutex> guard(channel.lock);
        channel.signal.wait(guard, [&] { return channel.count > 0; });
        std::memcpy(static_cast<void*>(destination), &channel.elements[channel.read_index], sizeof(T));
        channel.read_index = (channel.read_index + 1) % channel.capacity;
        channel.count--;
        if (channel.capacity / 2 >= channel.min_capacity && channel.capacity / 4 >= channel.count)
            detail::channel_shrink(channel);
    }
    channel.signal.notify_all();
}

// Like channel_take without waiting: false (destination untouched) when empty.
// For a consumer that must not block on a queue another thread may clear.
template <typename T>
bool channel_try_take(Channel<T>& channel, T* destination) {
    {
        std::lock_guard<std::mutex> guard(channel.lock);
        if (channel.count == 0) return false;
        std::memcpy(static_cast<void*>(destination), &channel.elements[channel.read_index], sizeof(T));
        channel.read_index = (channel.read_index + 1) % channel.capacity;
        channel.count--;
        if (channel.capacity / 2 >= channel.min_capacity && channel.capacity / 4 >= channel.count)
            detail::channel_shrink(channel);
    }
    channel.signal.notify_all();
    return true;
}

template <typename T>
unsigned channel_size(Channel<T>& channel) {
    std::lock_guard<std::mutex> guard(channel.lock);
    return channel.count;
}

// Drops everything queued (the capacity stays) and wakes waiters.
template <typename T>
void channel_clear(Channel<T>& channel) {
    {
        std::lock_guard<std::mutex> guard(channel.lock);
        channel.count = channel.read_index = channel.write_index = 0;
    }
    channel.signal.notify_all();
}
