#pragma once
// Separately chained hash map from fixed-size byte keys to fixed-size values.
// Keys are hashed and compared bytewise over sizeof(K): callers zero any padding
// inside a key. Not thread-safe; each instance belongs to one thread or to a
// mutex kept beside it by its owner.
//
// Growth: the bucket array doubles before an insert when count == bucket_count;
// removing the last entry shrinks it back to 8 buckets.

#include "base/log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// h = 5381; h = (h * 33) ^ b for every byte, the byte sign-extended to 32 bits.
inline uint32_t hashmap_hash(const void* key, uint32_t size) {
    const signed char* bytes = static_cast<const signed char*>(key);
    uint32_t h = 5381;
    for (uint32_t i = 0; i < size; i++) h = (h * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(bytes[i]));
    return h;
}

template <typename K, typename V>
struct HashMapEntry {
    HashMapEntry* next;
    K key;
    V value;
};

template <typename K, typename V>
struct HashMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>);
    using Entry = HashMapEntry<K, V>;

    int32_t count = 0;
    uint32_t bucket_count = 0;
    uint32_t key_size = sizeof(K);
    uint32_t value_size = sizeof(V);
    Entry** buckets = nullptr; // chain heads

    HashMap() = default;
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    HashMap(HashMap&& other) noexcept { *this = static_cast<HashMap&&>(other); }
    HashMap& operator=(HashMap&& other) noexcept;
    ~HashMap();
};

template <typename K, typename V>
void hashmap_destroy(HashMap<K, V>& map) {
    for (uint32_t b = 0; map.buckets && b < map.bucket_count; b++) {
        auto* entry = map.buckets[b];
        while (entry) {
            auto* next = entry->next;
            std::free(entry);
            entry = next;
        }
    }
    std::free(map.buckets);
    map.buckets = nullptr;
    map.bucket_count = 0;
    map.count = 0;
}

template <typename K, typename V>
HashMap<K, V>& HashMap<K, V>::operator=(HashMap&& other) noexcept {
    if (this != &other) {
        hashmap_destroy(*this);
        count = other.count;
        bucket_count = other.bucket_count;
        buckets = other.buckets;
        other.buckets = nullptr;
        other.count = 0;
        other.bucket_count = 0;
    }
    return *this;
}

template <typename K, typename V>
HashMap<K, V>::~HashMap() {
    hashmap_destroy(*this);
}

// Returns the bucket count, or 0 when the bucket array cannot be allocated.
template <typename K, typename V>
uint32_t hashmap_create(HashMap<K, V>& map, uint32_t bucket_count) {
    hashmap_destroy(map);
    if (bucket_count == 0) bucket_count = 8;
    map.buckets = static_cast<HashMapEntry<K, V>**>(std::calloc(bucket_count, sizeof(void*)));
    if (!map.buckets) return 0;
    map.bucket_count = bucket_count;
    map.count = 0;
    return bucket_count;
}

template <typename K, typename V>
uint32_t hashmap_bucket_of(const HashMap<K, V>& map, const K& key) {
    return hashmap_hash(&key, sizeof(K)) % map.bucket_count;
}

// New bucket count a when a >= 8; otherwise 8 when the map is larger than 8,
// else nothing changes. Chain order is not preserved.
template <typename K, typename V>
bool hashmap_rehash(HashMap<K, V>& map, uint32_t a) {
    uint32_t fresh_count;
    if (a >= 8) {
        fresh_count = a;
    } else {
        if (map.bucket_count <= 8) return true;
        fresh_count = 8;
    }
    auto** fresh = static_cast<HashMapEntry<K, V>**>(std::calloc(fresh_count, sizeof(void*)));
    PM_CHECK_ALLOC(fresh);
    for (uint32_t b = 0; b < map.bucket_count; b++) {
        auto* entry = map.buckets[b];
        while (entry) {
            auto* next = entry->next;
            uint32_t slot = hashmap_hash(&entry->key, sizeof(K)) % fresh_count;
            entry->next = fresh[slot];
            fresh[slot] = entry;
            entry = next;
        }
    }
    std::free(map.buckets);
    map.buckets = fresh;
    map.bucket_count = fresh_count;
    return true;
}

// Stores a copy of the pair, replacing the value of an equal key. Returns the
// address of the stored value (stable until the entry is removed).
template <typename K, typename V>
V* hashmap_put(HashMap<K, V>& map, const K& key, const V& value) {
    if (!map.buckets) hashmap_create(map, 8);
    if (static_cast<uint32_t>(map.count) == map.bucket_count) hashmap_rehash(map, map.bucket_count * 2);
    uint32_t slot = hashmap_bucket_of(map, key);
    for (auto* entry = map.buckets[slot]; entry; entry = entry->next) {
        if (std::memcmp(&entry->key, &key, sizeof(K)) == 0) {
            std::memcpy(static_cast<void*>(&entry->value), &value, sizeof(V));
            return &entry->value;
        }
    }
    auto* entry = static_cast<HashMapEntry<K, V>*>(std::malloc(sizeof(HashMapEntry<K, V>)));
    PM_CHECK_ALLOC(entry);
    std::memcpy(static_cast<void*>(&entry->key), &key, sizeof(K));
    std::memcpy(static_cast<void*>(&entry->value), &value, sizeof(V));
    entry->next = map.buckets[slot];
    map.buckets[slot] = entry;
    map.count++;
    return &entry->value;
}

template <typename K, typename V>
V* hashmap_get(HashMap<K, V>& map, const K& key) {
    if (!map.buckets) return nullptr;
    for (auto* entry = map.buckets[hashmap_bucket_of(map, key)]; entry; entry = entry->next)
        if (std::memcmp(&entry->key, &key, sizeof(K)) == 0) return &entry->value;
    return nullptr;
}

template <typename K, typename V>
void hashmap_remove(HashMap<K, V>& map, const K& key) {
    if (!map.buckets) return;
    auto** link = &map.buckets[hashmap_bucket_of(map, key)];
    while (*link) {
        auto* entry = *link;
        if (std::memcmp(&entry->key, &key, sizeof(K)) == 0) {
            *link = entry->next;
            std::free(entry);
            map.count--;
            if (map.count == 0) hashmap_rehash(map, 0);
            return;
        }
        link = &entry->next;
    }
}

// Frees every entry and leaves the map empty with `bucket_count` chains.
template <typename K, typename V>
void hashmap_reset(HashMap<K, V>& map, uint32_t bucket_count) {
    hashmap_destroy(map);
    hashmap_create(map, bucket_count);
}

// Calls fn(key, value) for every entry, bucket by bucket, chains from the head.
// fn must not add or remove entries.
template <typename K, typename V, typename Fn>
void hashmap_for_each(HashMap<K, V>& map, Fn&& fn) {
    for (uint32_t b = 0; map.buckets && b < map.bucket_count; b++)
        for (auto* entry = map.buckets[b]; entry; entry = entry->next) fn(entry->key, entry->value);
}

// Removes every entry for which pred(key, value) is true, in one walk. When the
// map ends up empty its bucket array falls back to 8 chains.
template <typename K, typename V, typename Pred>
void hashmap_remove_if(HashMap<K, V>& map, Pred&& pred) {
    bool removed = false;
    for (uint32_t b = 0; map.buckets && b < map.bucket_count; b++) {
        auto** link = &map.buckets[b];
        while (*link) {
            auto* entry = *link;
            if (pred(entry->key, entry->value)) {
                *link = entry->next;
                std::free(entry);
                map.count--;
                removed = true;
            } else {
                link = &entry->next;
            }
        }
    }
    if (removed && map.count == 0) hashmap_rehash(map, 0);
}
