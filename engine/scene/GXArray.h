// The engine's growable array of retained object references (gxArray and its
// free functions), its unretained value twin, and the GXArray class around it.
// One thread at a time; the array retains what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "engine/timing/GXSelector.h"

// The index that means "not found".
inline constexpr uint32_t kGXNotFound = 0x7fffffff;

// Slots 0 .. count−1 each hold one retain on their object; 1 ≤ capacity.
struct gxArray {
    uint32_t count = 0;
    uint32_t capacity = 0;
    base::Object** items = nullptr;
};

// Receives pointers to two slots; answers -1 (ascending), 0 (same) or 1 (descending).
using gxComparator = int (*)(const void*, const void*);

gxArray* objectArrayNew(uint32_t capacity);
// Null is ignored. Releases every object, last first.
void objectArrayFree(gxArray* arr);
void objectArrayRemoveAll(gxArray* arr);
void objectArrayDoubleCapacity(gxArray* arr);
void objectArrayEnsureExtraCapacity(gxArray* arr, uint32_t extra);
void objectArrayShrink(gxArray* arr);
// By identity; kGXNotFound when absent.
uint32_t objectArrayIndexOf(const gxArray* arr, const base::Object* object);
bool objectArrayContains(const gxArray* arr, const base::Object* object);
// The non-resizing appends expect room; without room they do nothing.
void objectArrayAppend(gxArray* arr, base::Object* object);
void objectArrayAppendWithResize(gxArray* arr, base::Object* object);
void objectArrayAppendArray(gxArray* arr, const gxArray* plusArr);
void objectArrayAppendArrayWithResize(gxArray* arr, const gxArray* plusArr);
// Index above count: nothing happens.
void objectArrayInsertAt(gxArray* arr, base::Object* object, uint32_t index);
void objectArraySwap(gxArray* arr, uint32_t index1, uint32_t index2);
// Keeps order. Index outside the array: nothing happens (also for the others below).
void objectArrayRemoveAt(gxArray* arr, uint32_t index);
// The last object fills the hole; order not kept.
void objectArrayFastRemoveAt(gxArray* arr, uint32_t index);
void objectArrayFastRemove(gxArray* arr, const base::Object* object);
void objectArrayRemove(gxArray* arr, const base::Object* object);
void objectArrayRemoveArray(gxArray* arr, const gxArray* minusArr);
void objectArrayPerformSelector(gxArray* arr, GXCallSelector sel);
void objectArrayPerformSelectorWithObject(gxArray* arr, GXObjectSelector sel, base::Object* object);
// target->*sel(element) for each element.
void objectArrayTargetPerformSelector(gxArray* arr, GXObjectSelector sel, base::Object* target);
// Stable: an element moves down only while comparator(previous, it) answers exactly 1.
void objectArrayInsertionSort(gxArray* arr, gxComparator comparator);
// Stable ascending bottom-up merge sort of count elements of width bytes; always 0.
int valueArrayMergeSort(void* items, uint32_t count, size_t width, gxComparator comparator);

// Pointer-sized plain values, neither retained nor released. Never grows: its
// creator gives it all the room it will need.
struct valueArray {
    uint32_t count = 0;
    uint32_t capacity = 0;
    uintptr_t* items = nullptr;
};

valueArray* valueArrayNew(uint32_t capacity);
void valueArrayFree(valueArray* arr);
// False, and nothing stored, when the array is full or index > count.
bool valueArrayInsertAt(valueArray* arr, uintptr_t value, uint32_t index);
void valueArrayRemoveAt(valueArray* arr, uint32_t index);

class GXArray : public base::Object {
public:
    // Comparator of sortUsingFunction: -1, 0 or 1 for a against b.
    using SortFunction = int (*)(base::Object* a, base::Object* b, void* context);

    static base::Ref<GXArray> array();
    static base::Ref<GXArray> arrayWithCapacity(uint32_t capacity);
    static base::Ref<GXArray> arrayWithArray(const GXArray* other);
    static base::Ref<GXArray> arrayWithNSArray(const std::vector<base::Ref<base::Object>>& other);

    // Usable at once with capacity 2; an initialiser replaces the storage.
    GXArray();
    ~GXArray() override;

    // Capacity 2.
    virtual bool init();
    virtual bool initWithCapacity(uint32_t capacity);
    virtual bool initWithArray(const GXArray* other);
    virtual bool initWithNSArray(const std::vector<base::Ref<base::Object>>& other);
    // A new array of the same objects (retained again).
    [[nodiscard]] virtual base::Ref<GXArray> copy() const;

    [[nodiscard]] uint32_t count() const { return _data->count; }
    [[nodiscard]] uint32_t capacity() const { return _data->capacity; }
    [[nodiscard]] uint32_t indexOfObject(const base::Object* object) const;
    // Null for an index outside the array.
    [[nodiscard]] base::Object* objectAtIndex(uint32_t index) const;
    [[nodiscard]] bool containsObject(const base::Object* object) const;
    [[nodiscard]] base::Object* lastObject() const;
    // Uses random(); null when empty.
    [[nodiscard]] base::Object* randomObject() const;
    [[nodiscard]] std::vector<base::Ref<base::Object>> getNSArray() const;
    // True when every object of the receiver is, index for index, the same
    // object as the other's (so an empty receiver equals anything); false when
    // the other is shorter than the receiver.
    [[nodiscard]] bool isEqualToArray(const GXArray* other) const;

    void addObject(base::Object* object);
    void addObjectsFromArray(const GXArray* other);
    void addObjectsFromNSArray(const std::vector<base::Ref<base::Object>>& other);
    void insertObject(base::Object* object, uint32_t index);

    void removeObject(const base::Object* object);
    void removeObjectAtIndex(uint32_t index);
    void fastRemoveObject(const base::Object* object);
    void fastRemoveObjectAtIndex(uint32_t index);
    void removeObjectsInArray(const GXArray* other);
    void removeLastObject();
    void removeAllObjects();

    void exchangeObject(const base::Object* object1, const base::Object* object2);
    void exchangeObjectAtIndex(uint32_t index1, uint32_t index2);
    // Inserts first, so a full array doubles even though its count ends unchanged.
    void replaceObjectAtIndex(uint32_t index, base::Object* object);
    void reverseObjects();
    void reduceMemoryFootprint();

    void makeObjectsPerformSelector(GXCallSelector sel);
    void makeObjectsPerformSelector(GXObjectSelector sel, base::Object* object);
    // object->*sel(element) for each element.
    void makeObjectPerformSelectorWithArrayObjects(base::Object* object, GXObjectSelector sel);

    void insertionSortUsingCFuncComparator(gxComparator comparator);
    void qsortUsingCFuncComparator(gxComparator comparator);
    void mergesortLUsingCFuncComparator(gxComparator comparator);
    // Stable: compares by sending sel to the earlier object with the later one.
    void insertionSort(GXCompareSelector sel);
    void sortUsingSelector(GXCompareSelector sel);
    // Ascending merge sort; objects that compare equal come out in reverse order.
    void sortUsingFunction(SortFunction comparator, void* context);

    // The live slots, for loops that must not send a message per element.
    // The array must not change while they are walked.
    [[nodiscard]] base::Object* const* begin() const { return _data->items; }
    [[nodiscard]] base::Object* const* end() const { return _data->items + _data->count; }
    [[nodiscard]] gxArray* data() const { return _data; }

    [[nodiscard]] std::string description() const override;

private:
    gxArray* _data = nullptr;
};
