// A map from an object to a 32-bit index, held in one array (open addressing, linear probing),
// so that adding a key allocates nothing but the array's growth: the action manager's map from
// target to entry, which would otherwise put a node of its own in the heap beside every target's
// actions. Main thread only, as its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gx::detail {

class TargetIndexMap {
public:
    static constexpr uint32_t kAbsent = UINT32_MAX;

    // The key's index, or kAbsent. Null is never a key (empty slots hold it).
    [[nodiscard]] uint32_t find(const void* key) const {
        if (_count == 0 || !key) return kAbsent;
        for (size_t slot = home(key);; slot = next(slot)) {
            if (_slots[slot].key == key) return _slots[slot].index;
            if (!_slots[slot].key) return kAbsent;
        }
    }

    // Adds the key or gives it the new index. The key must not be null.
    void set(const void* key, uint32_t index) {
        if ((_count + 1) * 2 > _slots.size()) grow();
        size_t slot = home(key);
        while (_slots[slot].key && _slots[slot].key != key) slot = next(slot);
        if (!_slots[slot].key) ++_count;
        _slots[slot] = {key, index};
    }

    // Removes the key if present, moving back the keys after it that probed past its slot, so
    // that no slot is ever left marked.
    void erase(const void* key) {
        if (_count == 0 || !key) return;
        size_t hole = home(key);
        while (_slots[hole].key != key) {
            if (!_slots[hole].key) return;
            hole = next(hole);
        }
        --_count;
        for (size_t slot = next(hole);; slot = next(slot)) {
            const void* moved = _slots[slot].key;
            if (!moved) break;
            // A key stays unless the hole lies on its path from its home slot to where it is.
            const size_t from = home(moved);
            const bool onPath = hole <= slot ? (from <= hole || from > slot) : (from <= hole && from > slot);
            if (!onPath) continue;
            _slots[hole] = _slots[slot];
            hole = slot;
        }
        _slots[hole] = {};
    }

    [[nodiscard]] size_t size() const { return _count; }

private:
    struct Slot {
        const void* key = nullptr;
        uint32_t index = 0;
    };

    [[nodiscard]] size_t home(const void* key) const {
        // Fibonacci hashing: heap addresses differ mostly in their middle bits.
        const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(mixed >> _shift);
    }
    [[nodiscard]] size_t next(size_t slot) const { return (slot + 1) & (_slots.size() - 1); }

    void grow() {
        std::vector<Slot> old = std::move(_slots);
        const size_t capacity = old.empty() ? 16 : old.size() * 2;
        _slots.assign(capacity, Slot{});
        _shift = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
        _count = 0;
        for (const Slot& slot : old) {
            if (slot.key) set(slot.key, slot.index);
        }
    }

    std::vector<Slot> _slots;  // a power of two long, at most half full
    size_t _count = 0;
    unsigned _shift = 64;
};

}  // namespace gx::detail
