#include "engine/scene/GXArray.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void retainObject(base::Object* o) {
    if (o) o->retain();
}

void releaseObject(base::Object* o) {
    if (o) o->release();
}

void reallocItems(gxArray* arr, uint32_t capacity) {
    auto* items = static_cast<base::Object**>(std::realloc(arr->items, sizeof(base::Object*) * capacity));
    if (!items) std::abort();
    arr->items = items;
    arr->capacity = capacity;
}

}  // namespace

gxArray* objectArrayNew(uint32_t capacity) {
    if (capacity == 0) capacity = 1;
    auto* arr = new gxArray;
    arr->capacity = capacity;
    arr->items = static_cast<base::Object**>(std::calloc(capacity, sizeof(base::Object*)));
    if (!arr->items) std::abort();
    return arr;
}

void objectArrayFree(gxArray* arr) {
    if (!arr) return;
    objectArrayRemoveAll(arr);
    std::free(arr->items);
    delete arr;
}

void objectArrayRemoveAll(gxArray* arr) {
    // The count is lowered before each release: a release may reach back into the array.
    while (arr->count > 0) releaseObject(arr->items[--arr->count]);
}

void objectArrayDoubleCapacity(gxArray* arr) { reallocItems(arr, arr->capacity * 2); }

void objectArrayEnsureExtraCapacity(gxArray* arr, uint32_t extra) {
    uint64_t capacity = arr->capacity;
    while (arr->count + uint64_t{extra} > capacity) capacity *= 2;
    if (capacity != arr->capacity) reallocItems(arr, static_cast<uint32_t>(capacity));
}

void objectArrayShrink(gxArray* arr) {
    if (arr->capacity > arr->count && !(arr->count == 0 && arr->capacity == 1)) {
        reallocItems(arr, arr->count == 0 ? 1 : arr->count);
    }
}

uint32_t objectArrayIndexOf(const gxArray* arr, const base::Object* object) {
    for (uint32_t i = 0; i < arr->count; ++i) {
        if (arr->items[i] == object) return i;
    }
    return kGXNotFound;
}

bool objectArrayContains(const gxArray* arr, const base::Object* object) {
    return objectArrayIndexOf(arr, object) != kGXNotFound;
}

void objectArrayAppend(gxArray* arr, base::Object* object) {
    if (arr->count >= arr->capacity) return;
    retainObject(object);
    arr->items[arr->count++] = object;
}

void objectArrayAppendWithResize(gxArray* arr, base::Object* object) {
    objectArrayEnsureExtraCapacity(arr, 1);
    objectArrayAppend(arr, object);
}

void objectArrayAppendArray(gxArray* arr, const gxArray* plusArr) {
    // Count first: appending an array to itself must stop at its old end.
    const uint32_t n = plusArr->count;
    for (uint32_t i = 0; i < n; ++i) objectArrayAppend(arr, plusArr->items[i]);
}

void objectArrayAppendArrayWithResize(gxArray* arr, const gxArray* plusArr) {
    objectArrayEnsureExtraCapacity(arr, plusArr->count);
    objectArrayAppendArray(arr, plusArr);
}

void objectArrayInsertAt(gxArray* arr, base::Object* object, uint32_t index) {
    if (index > arr->count) return;
    objectArrayEnsureExtraCapacity(arr, 1);
    const uint32_t remaining = arr->count - index;
    if (remaining > 0) std::memmove(&arr->items[index + 1], &arr->items[index], sizeof(base::Object*) * remaining);
    retainObject(object);
    arr->items[index] = object;
    ++arr->count;
}

void objectArraySwap(gxArray* arr, uint32_t index1, uint32_t index2) {
    if (index1 >= arr->count || index2 >= arr->count) return;
    std::swap(arr->items[index1], arr->items[index2]);
}

// The removals release last, once the array is settled: a release may end the object, and its end
// may remove another object of the same array.
void objectArrayRemoveAt(gxArray* arr, uint32_t index) {
    if (index >= arr->count) return;
    base::Object* removed = arr->items[index];
    --arr->count;
    const uint32_t remaining = arr->count - index;
    if (remaining > 0) std::memmove(&arr->items[index], &arr->items[index + 1], sizeof(base::Object*) * remaining);
    releaseObject(removed);
}

void objectArrayFastRemoveAt(gxArray* arr, uint32_t index) {
    if (index >= arr->count) return;
    base::Object* removed = arr->items[index];
    const uint32_t last = --arr->count;
    arr->items[index] = arr->items[last];
    releaseObject(removed);
}

void objectArrayFastRemove(gxArray* arr, const base::Object* object) {
    const uint32_t index = objectArrayIndexOf(arr, object);
    if (index != kGXNotFound) objectArrayFastRemoveAt(arr, index);
}

void objectArrayRemove(gxArray* arr, const base::Object* object) {
    const uint32_t index = objectArrayIndexOf(arr, object);
    if (index != kGXNotFound) objectArrayRemoveAt(arr, index);
}

void objectArrayRemoveArray(gxArray* arr, const gxArray* minusArr) {
    // Walking a record while removing from it would skip every other object.
    if (arr == minusArr) {
        objectArrayRemoveAll(arr);
        return;
    }
    for (uint32_t i = 0; i < minusArr->count; ++i) objectArrayRemove(arr, minusArr->items[i]);
}

void objectArrayPerformSelector(gxArray* arr, GXCallSelector sel) {
    for (uint32_t i = 0; i < arr->count; ++i) (arr->items[i]->*sel)();
}

void objectArrayPerformSelectorWithObject(gxArray* arr, GXObjectSelector sel, base::Object* object) {
    for (uint32_t i = 0; i < arr->count; ++i) (arr->items[i]->*sel)(object);
}

void objectArrayTargetPerformSelector(gxArray* arr, GXObjectSelector sel, base::Object* target) {
    for (uint32_t i = 0; i < arr->count; ++i) (target->*sel)(arr->items[i]);
}

void objectArrayInsertionSort(gxArray* arr, gxComparator comparator) {
    base::Object** x = arr->items;
    for (uint32_t i = 1; i < arr->count; ++i) {
        for (uint32_t j = i; j > 0 && comparator(&x[j - 1], &x[j]) == 1; --j) std::swap(x[j - 1], x[j]);
    }
}

int valueArrayMergeSort(void* items, uint32_t count, size_t width, gxComparator comparator) {
    auto* base = static_cast<unsigned char*>(items);
    const std::unique_ptr<unsigned char[]> scratch(new unsigned char[(count / 2 + 1) * width]);
    const auto at = [&](int64_t i) { return base + i * static_cast<int64_t>(width); };
    const int64_t n = count;
    for (int64_t w = 1; w < n; w *= 2) {
        for (int64_t mid = n - 1 - w; mid >= 0; mid -= 2 * w) {
            const int64_t lo = mid - w + 1 > 0 ? mid - w + 1 : 0;
            const int64_t leftCount = mid - lo + 1;
            std::memcpy(scratch.get(), at(lo), static_cast<size_t>(leftCount) * width);
            int64_t l = 0, r = mid + 1, out = lo;
            const int64_t rightEnd = mid + w;  // inclusive, always inside the array
            while (l < leftCount && r <= rightEnd) {
                unsigned char* left = scratch.get() + l * static_cast<int64_t>(width);
                if (comparator(left, at(r)) <= 0) {
                    std::memcpy(at(out++), left, width);
                    ++l;
                } else {
                    std::memcpy(at(out++), at(r++), width);
                }
            }
            if (l < leftCount) {
                std::memcpy(at(out), scratch.get() + l * static_cast<int64_t>(width),
                            static_cast<size_t>(leftCount - l) * width);
            }
        }
    }
    return 0;
}

valueArray* valueArrayNew(uint32_t capacity) {
    if (capacity == 0) capacity = 1;
    auto* arr = new valueArray;
    arr->capacity = capacity;
    arr->items = static_cast<uintptr_t*>(std::malloc(sizeof(uintptr_t) * capacity));
    if (!arr->items) std::abort();
    return arr;
}

void valueArrayFree(valueArray* arr) {
    if (!arr) return;
    arr->count = 0;
    std::free(arr->items);
    delete arr;
}

bool valueArrayInsertAt(valueArray* arr, uintptr_t value, uint32_t index) {
    if (arr->count >= arr->capacity || index > arr->count) return false;
    const uint32_t remaining = arr->count - index;
    if (remaining > 0) std::memmove(&arr->items[index + 1], &arr->items[index], sizeof(uintptr_t) * remaining);
    ++arr->count;
    arr->items[index] = value;
    return true;
}

void valueArrayRemoveAt(valueArray* arr, uint32_t index) {
    if (index >= arr->count) return;
    --arr->count;
    for (uint32_t i = index; i < arr->count; ++i) arr->items[i] = arr->items[i + 1];
}

base::Ref<GXArray> GXArray::array() {
    auto a = base::make<GXArray>();
    a->init();
    return a;
}

base::Ref<GXArray> GXArray::arrayWithCapacity(uint32_t capacity) {
    auto a = base::make<GXArray>();
    a->initWithCapacity(capacity);
    return a;
}

base::Ref<GXArray> GXArray::arrayWithArray(const GXArray* other) {
    auto a = base::make<GXArray>();
    a->initWithArray(other);
    return a;
}

base::Ref<GXArray> GXArray::arrayWithNSArray(const std::vector<base::Ref<base::Object>>& other) {
    auto a = base::make<GXArray>();
    a->initWithNSArray(other);
    return a;
}

GXArray::GXArray() : _data(objectArrayNew(2)) {}

GXArray::~GXArray() { objectArrayFree(std::exchange(_data, nullptr)); }

bool GXArray::init() { return initWithCapacity(2); }

bool GXArray::initWithCapacity(uint32_t capacity) {
    objectArrayFree(_data);
    _data = objectArrayNew(capacity);
    return true;
}

bool GXArray::initWithArray(const GXArray* other) {
    if (!initWithCapacity(other ? other->count() : 0)) return false;
    addObjectsFromArray(other);
    return true;
}

bool GXArray::initWithNSArray(const std::vector<base::Ref<base::Object>>& other) {
    if (!initWithCapacity(static_cast<uint32_t>(other.size()))) return false;
    addObjectsFromNSArray(other);
    return true;
}

base::Ref<GXArray> GXArray::copy() const {
    auto a = base::make<GXArray>();
    a->initWithArray(this);
    return a;
}

uint32_t GXArray::indexOfObject(const base::Object* object) const { return objectArrayIndexOf(_data, object); }

base::Object* GXArray::objectAtIndex(uint32_t index) const {
    return index < _data->count ? _data->items[index] : nullptr;
}

bool GXArray::containsObject(const base::Object* object) const { return objectArrayContains(_data, object); }

base::Object* GXArray::lastObject() const { return _data->count > 0 ? _data->items[_data->count - 1] : nullptr; }

base::Object* GXArray::randomObject() const {
    if (_data->count == 0) return nullptr;
    const float r = static_cast<float>(random()) * 0x1p-31f;
    auto index = static_cast<uint32_t>(static_cast<float>(_data->count) * r);
    // r may round up to 1.0.
    if (index >= _data->count) index = _data->count - 1;
    return _data->items[index];
}

std::vector<base::Ref<base::Object>> GXArray::getNSArray() const { return {begin(), end()}; }

bool GXArray::isEqualToArray(const GXArray* other) const {
    if (_data->count == 0) return true;
    if (!other || other->count() < _data->count) return false;
    for (uint32_t i = 0; i < _data->count; ++i) {
        if (_data->items[i] != other->objectAtIndex(i)) return false;
    }
    return true;
}

void GXArray::addObject(base::Object* object) { objectArrayAppendWithResize(_data, object); }

void GXArray::addObjectsFromArray(const GXArray* other) {
    if (other) objectArrayAppendArrayWithResize(_data, other->_data);
}

void GXArray::addObjectsFromNSArray(const std::vector<base::Ref<base::Object>>& other) {
    objectArrayEnsureExtraCapacity(_data, static_cast<uint32_t>(other.size()));
    for (const auto& object : other) objectArrayAppend(_data, object.get());
}

void GXArray::insertObject(base::Object* object, uint32_t index) { objectArrayInsertAt(_data, object, index); }

void GXArray::removeObject(const base::Object* object) { objectArrayRemove(_data, object); }

void GXArray::removeObjectAtIndex(uint32_t index) { objectArrayRemoveAt(_data, index); }

void GXArray::fastRemoveObject(const base::Object* object) { objectArrayFastRemove(_data, object); }

void GXArray::fastRemoveObjectAtIndex(uint32_t index) { objectArrayFastRemoveAt(_data, index); }

void GXArray::removeObjectsInArray(const GXArray* other) {
    if (other) objectArrayRemoveArray(_data, other->_data);
}

void GXArray::removeLastObject() {
    if (_data->count > 0) objectArrayRemoveAt(_data, _data->count - 1);
}

void GXArray::removeAllObjects() { objectArrayRemoveAll(_data); }

void GXArray::exchangeObject(const base::Object* object1, const base::Object* object2) {
    const uint32_t index1 = objectArrayIndexOf(_data, object1);
    if (index1 == kGXNotFound) return;
    const uint32_t index2 = objectArrayIndexOf(_data, object2);
    if (index2 == kGXNotFound) return;
    objectArraySwap(_data, index1, index2);
}

void GXArray::exchangeObjectAtIndex(uint32_t index1, uint32_t index2) { objectArraySwap(_data, index1, index2); }

void GXArray::replaceObjectAtIndex(uint32_t index, base::Object* object) {
    if (index >= _data->count) return;
    objectArrayInsertAt(_data, object, index);
    objectArrayRemoveAt(_data, index + 1);
}

void GXArray::reverseObjects() {
    if (_data->count < 2) return;
    const auto half = static_cast<uint32_t>(static_cast<float>(_data->count) * 0.5f);
    for (uint32_t i = 0; i < half; ++i) objectArraySwap(_data, i, _data->count - 1 - i);
}

void GXArray::reduceMemoryFootprint() { objectArrayShrink(_data); }

void GXArray::makeObjectsPerformSelector(GXCallSelector sel) { objectArrayPerformSelector(_data, sel); }

void GXArray::makeObjectsPerformSelector(GXObjectSelector sel, base::Object* object) {
    objectArrayPerformSelectorWithObject(_data, sel, object);
}

void GXArray::makeObjectPerformSelectorWithArrayObjects(base::Object* object, GXObjectSelector sel) {
    objectArrayTargetPerformSelector(_data, sel, object);
}

void GXArray::insertionSortUsingCFuncComparator(gxComparator comparator) {
    objectArrayInsertionSort(_data, comparator);
}

void GXArray::qsortUsingCFuncComparator(gxComparator comparator) {
    std::qsort(_data->items, _data->count, sizeof(base::Object*), comparator);
}

void GXArray::mergesortLUsingCFuncComparator(gxComparator comparator) {
    valueArrayMergeSort(_data->items, _data->count, sizeof(base::Object*), comparator);
}

void GXArray::insertionSort(GXCompareSelector sel) {
    base::Object** x = _data->items;
    for (uint32_t i = 1; i < _data->count; ++i) {
        base::Object* e = x[i];
        for (int64_t j = int64_t{i} - 1; j >= 0 && (x[j]->*sel)(e) == 1; --j) std::swap(x[j], x[j + 1]);
    }
}

void GXArray::sortUsingSelector(GXCompareSelector sel) {
    // The selector travels through the context pointer.
    sortUsingFunction(
        [](base::Object* a, base::Object* b, void* context) {
            return (a->*(*static_cast<GXCompareSelector*>(context)))(b);
        },
        &sel);
}

void GXArray::sortUsingFunction(SortFunction comparator, void* context) {
    const int64_t n = _data->count;
    if (n < 2) return;
    // Every object is held for the whole sort: replacing slots must not free one.
    std::vector<base::Ref<base::Object>> held(begin(), end());
    std::vector<base::Object*> scratch(static_cast<size_t>(n / 2 + 1));
    for (int64_t w = 1; w < n; w *= 2) {
        for (int64_t mid = n - 1 - w; mid >= 0; mid -= 2 * w) {
            const int64_t lo = mid - w + 1 > 0 ? mid - w + 1 : 0;
            const int64_t leftCount = mid - lo + 1;
            for (int64_t k = 0; k < leftCount; ++k) scratch[k] = _data->items[lo + k];
            int64_t l = 0, r = mid + 1, out = lo;
            const int64_t rightEnd = mid + w;
            while (l < leftCount && r <= rightEnd) {
                base::Object* right = _data->items[r];
                base::Object* left = scratch[l];
                // On a tie the right-hand object goes first.
                if (comparator(right, left, context) == 1) {
                    replaceObjectAtIndex(static_cast<uint32_t>(out++), left);
                    ++l;
                } else {
                    replaceObjectAtIndex(static_cast<uint32_t>(out++), right);
                    ++r;
                }
            }
            while (l < leftCount) replaceObjectAtIndex(static_cast<uint32_t>(out++), scratch[l++]);
        }
    }
}

std::string GXArray::description() const {
    char head[64];
    std::snprintf(head, sizeof head, " = %p> = ( ", static_cast<const void*>(this));
    std::string s = "<" + className() + head;
    for (base::Object* object : *this) s += (object ? object->description() : std::string("(null)")) + ", ";
    return s + ")";
}
