/*
 * Decodes a binary property list held in memory into a Value. A Reader, made for one call, checks
 * header and trailer, sizes its per-object tables and descends from the top object: object() finds
 * an object's bytes through the offset table and guards against cycles and depth, and parse()
 * decodes them, calling object() again for what arrays and dictionaries refer to. Finished values
 * stay in the tables, so later references reuse them. A failure unwinds as false through the
 * calls, with its reason kept for the caller.
 */
#include "base/value/BinaryPropertyList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "base/text/Utf16.h"

namespace base::detail {

// Does no bounds check: the caller must know that at + width lies inside d. The cast to unsigned
// char keeps bytes from 0x80 up from spreading their sign into the result. Bytes 01 02 give 258.
std::uint64_t bigEndian(std::string_view d, size_t at, size_t width) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
    return v;
}

std::optional<BinaryTrailer> readBinaryTrailer(std::string_view d) {
    if (d.size() < 8 + kBinaryTrailerSize) return std::nullopt;
    const size_t end = d.size() - kBinaryTrailerSize;
    BinaryTrailer t;
    t.offsetSize = static_cast<unsigned char>(d[end + 6]);
    t.refSize = static_cast<unsigned char>(d[end + 7]);
    t.count = bigEndian(d, end + 8, 8);
    t.top = bigEndian(d, end + 16, 8);
    t.table = bigEndian(d, end + 24, 8);
    // The order matters: table and offsetSize are checked before the subtraction and division that
    // use them. Dividing, not multiplying, keeps a huge count from overflowing. With the trailer
    // at 20, the table at 12 and 2-byte offsets, at most 4 objects pass.
    if (t.offsetSize < 1 || t.offsetSize > 8 || t.refSize < 1 || t.refSize > 8 || t.table < 8 || t.table > end ||
        t.count == 0 || t.count > (end - t.table) / t.offsetSize || t.top >= t.count) {
        return std::nullopt;
    }
    return t;
}

namespace {

// Seconds from 1970 to 2001-01-01, the epoch of property-list dates.
constexpr double kEpoch2001 = 978307200.0;
// The floors apply to small inputs: 16 times the input's size takes over above 4 MiB for copied
// bytes and above 4096 bytes for walked values.
constexpr size_t kCopyBudgetFloor = 64u << 20;
constexpr std::uint64_t kWalkBudgetFloor = 1u << 16;

class Reader {
public:
    Reader(std::string_view data, int maxDepth, std::vector<std::string>* topKeys)
        : _d(data), _maxDepth(maxDepth), _topKeys(topKeys) {}

    bool read(Value& out, std::string& why) {
        if (_d.size() < 8 + kBinaryTrailerSize || _d.substr(0, 8) != "bplist00") return fail(why, "not a binary property list");
        const std::optional<BinaryTrailer> trailer = readBinaryTrailer(_d);
        if (!trailer) return fail(why, "a damaged trailer");
        _end = _d.size() - kBinaryTrailerSize;
        _offsetSize = trailer->offsetSize;
        _refSize = trailer->refSize;
        _table = trailer->table;
        _count = trailer->count;
        const std::uint64_t top = trailer->top;
        _objects.resize(_count);
        _state.assign(_count, Unread);
        _height.assign(_count, 0);
        _walked.assign(_count, 0);
        // out is assigned only on success; topKeys may already hold some keys when the read fails.
        if (!object(top, 1)) return fail(why, _why);
        out = std::move(_objects[top]);
        return true;
    }

private:
    // Reading marks the objects on the current path down from the top, so meeting one again means
    // that it contains itself.
    enum State : std::uint8_t { Unread, Reading, Done };

    static bool fail(std::string& why, std::string text) {
        why = std::move(text);
        return false;
    }
    bool fail(std::string text) {
        if (_why.empty()) _why = std::move(text);
        return false;
    }

    // Reads object `index` met at `depth` (the top is at 1), once; a shared object read before
    // counts its own height again where it is met.
    bool object(std::uint64_t index, int depth) {
        if (index >= _count) return fail("a reference outside the object table");
        if (_state[index] == Reading) return fail("a reference cycle");
        if (_state[index] == Done) {
            // A shared object of height 3 met again at depth 5 reaches level 7, so with a
            // _maxDepth of 6 it is refused here even if it passed where it was first read.
            if (depth + _height[index] - 1 > _maxDepth) return tooDeep();
            return true;
        }
        if (depth > _maxDepth) return tooDeep();
        _state[index] = Reading;
        const std::uint64_t at = bigEndian(_d, static_cast<size_t>(_table + index * _offsetSize), _offsetSize);
        // Keeps at least the marker byte inside the object area, since parse() reads it unchecked.
        if (at < 8 || at >= _table) return fail("an object outside the data");
        int height = 1;
        std::uint64_t walked = 1;
        // parse() writes straight into the table while deeper calls fill other slots; the
        // reference stays good because _objects is not resized after read() sizes it.
        if (!parse(static_cast<size_t>(at), depth, _objects[index], height, walked)) return false;
        _height[index] = height;
        _walked[index] = walked;
        _state[index] = Done;
        return true;
    }

    // Strings are copied wherever they are referred to, and data is wherever the value is written (collections
    // and data are shared here): a small file naming one long string many times must not make us hold gigabytes.
    bool charge(const Value& v) {
        if (v.isString()) _copied += v.asString().size();
        else if (v.isData()) _copied += v.asData().size();
        else return true;
        if (_copied > std::max<size_t>(kCopyBudgetFloor, 16 * _d.size()))
            return fail("strings or data too large when repeated");
        return true;
    }

    // A shared collection is read once, but whatever walks the value (writing, comparing, copying it out) meets it
    // wherever it is referred to: levels of arrays naming the next one twice stand for 2^levels values. `walked`
    // counts the values such a walk meets in an object; an object met again adds its count once more.
    bool walk(std::uint64_t& walked, std::uint64_t ref) {
        // An empty array counts 1, an array naming it twice 3, the next level 7; in an input of up
        // to 4096 bytes the sixteenth level above the empty one would reach 131071 and is refused.
        // Both numbers are within the budget before they are added, so the sum cannot overflow.
        walked += _walked[ref];
        if (walked > std::max<std::uint64_t>(kWalkBudgetFloor, 16 * _d.size()))
            return fail("collections too large when repeated");
        return true;
    }

    bool tooDeep() { return fail("nesting deeper than " + std::to_string(_maxDepth)); }

    // A count: the marker's low nibble, or an integer object after it when that is 0xF.
    bool length(size_t& at, unsigned nibble, std::uint64_t& out) {
        if (nibble != 0xF) {
            out = nibble;
            return true;
        }
        // After marker 0x5F, the bytes 10 14 give a length of 20, and at moves past them to the
        // first content byte.
        if (at >= _table) return fail("a length outside the data");
        const auto marker = static_cast<unsigned char>(_d[at]);
        const size_t width = size_t(1) << (marker & 0xF);
        if ((marker >> 4) != 0x1 || width > 8 || width > _table - at - 1) return fail("a damaged length");
        out = bigEndian(_d, at + 1, width);
        at += 1 + width;
        return true;
    }

    // Whether `count` items of `size` bytes from `at` lie inside the object area.
    bool fits(size_t at, std::uint64_t count, size_t size) const {
        // Divides so that a count near 2^64 cannot wrap. size must not be 0, which the trailer
        // check ensures for _refSize.
        return at <= _table && count <= (_table - at) / size;
    }

    // Decodes by the marker's high nibble. height and walked come in as 1, for the object itself,
    // and only collections raise them.
    bool parse(size_t at, int depth, Value& out, int& height, std::uint64_t& walked) {
        const auto marker = static_cast<unsigned char>(_d[at++]);
        const unsigned kind = marker >> 4, nibble = marker & 0xF;
        switch (kind) {
            case 0x0:
                if (nibble == 0x8 || nibble == 0x9) {
                    out = Value(nibble == 0x9);
                    return true;
                }
                return fail("an unknown element");
            case 0x1: {
                // 1, 2 and 4 bytes are unsigned, 8 signed; of 16 the low 8 are kept.
                const size_t width = size_t(1) << nibble;
                if (width > 16 || !fits(at, width, 1)) return fail("a damaged integer");
                const size_t skip = width > 8 ? width - 8 : 0;
                out = Value(static_cast<std::int64_t>(bigEndian(_d, at + skip, width - skip)));
                return true;
            }
            case 0x2: {
                if ((nibble != 2 && nibble != 3) || !fits(at, size_t(1) << nibble, 1)) return fail("a damaged real");
                out = Value(nibble == 2 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(_d, at, 4))))
                                        : std::bit_cast<double>(bigEndian(_d, at, 8)));
                return true;
            }
            case 0x3: {
                if (nibble != 3 || !fits(at, 8, 1)) return fail("a damaged date");
                const double since2001 = std::bit_cast<double>(bigEndian(_d, at, 8));
                // NaN and infinity stop here, so the Date made below holds a finite number; a
                // stored 0 becomes 978307200.
                if (!std::isfinite(since2001)) return fail("a date that is not finite");
                out = Value(Date(kEpoch2001 + since2001));
                return true;
            }
            case 0x4: {
                std::uint64_t n = 0;
                if (!length(at, nibble, n)) return false;
                if (!fits(at, n, 1)) return fail("data outside the object table");
                out = Value::data(reinterpret_cast<const std::uint8_t*>(_d.data() + at), static_cast<size_t>(n));
                return true;
            }
            case 0x5:
            case 0x6: return string(at, kind, nibble, out);
            case 0x8: {
                // The nibble is one less than the byte count, so 0x81 is followed by two bytes.
                // The number comes out as a plain integer Value.
                if (!fits(at, nibble + 1, 1)) return fail("a damaged UID");
                out = Value(static_cast<std::int64_t>(bigEndian(_d, at, nibble + 1u)));
                return true;
            }
            case 0xA: {
                std::uint64_t n = 0;
                if (!length(at, nibble, n)) return false;
                // Checked before reserve(), so that a false length cannot cause a huge allocation.
                if (!fits(at, n, _refSize)) return fail("an array outside the object table");
                Value::Array items;
                items.reserve(static_cast<size_t>(n));
                for (std::uint64_t i = 0; i < n; ++i) {
                    const std::uint64_t ref = bigEndian(_d, at + i * _refSize, _refSize);
                    // object() must come first: charge() and walk() use the value and the count it
                    // leaves in the tables.
                    if (!object(ref, depth + 1) || !charge(_objects[ref]) || !walk(walked, ref)) return false;
                    items.push_back(_objects[ref]);
                    height = std::max(height, 1 + _height[ref]);
                }
                out = Value(std::move(items));
                return true;
            }
            case 0xD: {
                std::uint64_t n = 0;
                if (!length(at, nibble, n)) return false;
                // Bounding n by _count first keeps 2 * n from wrapping: an n of 2^63 would
                // otherwise double to 0 and fit.
                if (n > _count || !fits(at, 2 * n, _refSize)) return fail("a dictionary outside the object table");
                Value::Dictionary entries;
                for (std::uint64_t i = 0; i < n; ++i) {
                    const std::uint64_t key = bigEndian(_d, at + i * _refSize, _refSize);
                    // The key references all come before the value references: with n = 3 and
                    // 1-byte references, the second key is at at + 1 and its value at at + 4.
                    const std::uint64_t ref = bigEndian(_d, at + (n + i) * _refSize, _refSize);
                    if (!object(key, depth + 1)) return false;
                    if (!_objects[key].isString()) return fail("a key that is not a string");
                    if (!object(ref, depth + 1) || !charge(_objects[key]) || !charge(_objects[ref]) || !walk(walked, key) ||
                        !walk(walked, ref)) {
                        return false;
                    }
                    // Depth 1 is the top object alone. A repeated key is listed once, at its first
                    // place, while the entry below keeps its last value.
                    if (depth == 1 && _topKeys && _topSeen.insert(_objects[key].asString()).second) {
                        _topKeys->push_back(_objects[key].asString());
                    }
                    entries.insert_or_assign(_objects[key].asString(), _objects[ref]);
                    height = std::max(height, 1 + _height[ref]);
                }
                out = Value(std::move(entries));
                return true;
            }
            default: return fail("an unknown element");
        }
    }

    // 0x5: one byte per character; 0x6: UTF-16 big-endian code units.
    bool string(size_t at, unsigned kind, unsigned nibble, Value& out) {
        std::uint64_t n = 0;
        if (!length(at, nibble, n)) return false;
        // n counts units, not bytes: 3 units of kind 0x6 take 6 bytes.
        const size_t unit = kind == 0x5 ? 1 : 2;
        if (!fits(at, n, unit)) return fail("a string outside the object table");
        std::string text;
        if (unit == 1) {
            text.assign(_d.data() + at, static_cast<size_t>(n));
            // One-byte strings are ASCII; a byte above it is damage, read as U+FFFD unless it is UTF-8.
            if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
                text = toUtf8(toUtf16(text));
            }
        } else {
            std::u16string units(static_cast<size_t>(n), u'\0');
            for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(bigEndian(_d, at + 2 * i, 2));
            text = toUtf8(units);
        }
        // Nothing else that reads property lists here can hold U+0000 in a string.
        if (text.find('\0') != std::string::npos) return fail("a NUL character");
        out = Value(std::move(text));
        return true;
    }

    std::string_view _d;
    int _maxDepth;
    std::vector<std::string>* _topKeys;
    std::set<std::string, std::less<>> _topSeen;
    size_t _end = 0;
    std::uint64_t _table = 0, _count = 0;
    size_t _offsetSize = 0, _refSize = 0;
    // Four parallel tables indexed by object number; a _height or _walked entry holds its final
    // value only once the _state is Done.
    std::vector<Value> _objects;
    std::vector<State> _state;
    std::vector<int> _height;
    std::vector<std::uint64_t> _walked;
    size_t _copied = 0;
    std::string _why;
};

}  // namespace

// Keys are appended to topKeys, which is not cleared first.
bool readBinaryPropertyList(std::string_view data, int maxDepth, Value& out, std::string& why,
                            std::vector<std::string>* topKeys) {
    return Reader(data, maxDepth, topKeys).read(out, why);
}

}  // namespace base::detail
