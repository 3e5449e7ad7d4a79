// A dictionary from string keys to objects that remembers the order in which keys first arrived:
// enumeration runs oldest first, reverseKeys newest first. Main thread only (not locked).
// Retains its objects.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"

template <class T>
class OrderedDictionary : public base::Object {
public:
    [[nodiscard]] static base::Ref<OrderedDictionary> dictionaryWithCapacity(size_t capacity = 0) {
        auto d = base::make<OrderedDictionary>();
        d->_dictionary.reserve(capacity);
        d->_array.reserve(capacity);
        return d;
    }
    // Always a mutable copy: same keys in the same order, same objects.
    [[nodiscard]] base::Ref<OrderedDictionary> copy() const {
        auto d = base::make<OrderedDictionary>();
        d->_dictionary = _dictionary;
        d->_array = _array;
        return d;
    }

    // A new key goes to the end; a present key keeps its place. A null object is ignored.
    void setObject(base::Ref<T> object, const std::string& key) {
        if (!object) return;
        if (!_dictionary.contains(key)) _array.push_back(key);
        _dictionary[key] = std::move(object);
    }
    void removeObjectForKey(std::string_view key) {
        const auto it = _dictionary.find(std::string(key));
        if (it == _dictionary.end()) return;
        _dictionary.erase(it);
        std::erase(_array, key);
    }
    // Puts key at index (a present key moves there). False, and no change, for a null object or
    // an index beyond the end.
    bool insertObject(base::Ref<T> object, const std::string& key, size_t index) {
        if (!object) return false;
        const bool present = _dictionary.contains(key);
        if (index > _array.size() - (present ? 1 : 0)) return false;
        if (present) std::erase(_array, key);
        _array.insert(_array.begin() + static_cast<std::ptrdiff_t>(index), key);
        _dictionary[key] = std::move(object);
        return true;
    }

    [[nodiscard]] size_t count() const { return _array.size(); }
    [[nodiscard]] T* objectForKey(std::string_view key) const {
        const auto it = _dictionary.find(std::string(key));
        return it == _dictionary.end() ? nullptr : it->second.get();
    }
    // The keys in arrival order.
    [[nodiscard]] const std::vector<std::string>& keys() const { return _array; }
    [[nodiscard]] auto reverseKeys() const { return _array | std::views::reverse; }
    [[nodiscard]] const std::string& keyAtIndex(size_t index) const { return _array.at(index); }

    // "{", one line "<indent>    <key> = <object>;" per key in order, then "<indent>}", each line
    // ended by a newline; the indent is four spaces per level.
    [[nodiscard]] std::string descriptionWithIndent(unsigned level) const {
        const std::string indent(4 * static_cast<size_t>(level), ' ');
        std::string text = indent + "{\n";
        for (const std::string& key : _array) {
            text += indent + "    " + key + " = " + _dictionary.at(key)->description() + ";\n";
        }
        return text + indent + "}\n";
    }
    [[nodiscard]] std::string description() const override { return descriptionWithIndent(0); }

private:
    std::unordered_map<std::string, base::Ref<T>> _dictionary;
    std::vector<std::string> _array;  // each key of _dictionary once, in arrival order
};
