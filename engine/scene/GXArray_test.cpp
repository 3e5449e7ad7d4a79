/*
 * Unit tests pinning down how GXArray, the gxArray storage under it and the plain valueArray
 * behave. Most tests build named Item objects through the fixture, change or sort an array of
 * them, then compare the order by joining the names into one string. The fixture keeps its own
 * reference to each item it makes, so those objects outlive their removal from an array and add
 * one to every retain count checked. The test of objects that end during a removal makes its own
 * objects instead, because there the array must hold the last reference.
 */
#include "engine/scene/GXArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using base::Object;
using base::Ref;

// Element type for the tests: the name identifies an object in expected strings, the key gives it
// a sort position. The array hands back plain Object pointers, so the casts here and in the
// helpers rely on each element being an Item.
struct Item : Object {
    explicit Item(std::string name, int key = 0) : name(std::move(name)), key(key) {}
    std::string description() const override { return name; }
    // Answers exactly -1, 0 or 1. A difference of keys would not do: for 5 against 3 it gives 2,
    // and insertion sort moves an element only when the answer is exactly 1.
    int compare(Object* other) {
        const int k = static_cast<Item*>(other)->key;
        return key < k ? -1 : key > k ? 1 : 0;
    }
    void touch() { ++touched; }
    // Stores a copy of the name, not a reference, so being noted leaves the other object's retain
    // count alone.
    void note(Object* other) { seen.push_back(static_cast<Item*>(other)->name); }
    std::string name;
    int key;
    int touched = 0;
    std::vector<std::string> seen;
};

// Each test gets a fresh fixture, so items never carry over from one test to the next.
class GXArrayTest : public ::testing::Test {
protected:
    // After the call an item has two references, one in the fixture's list and one in the returned
    // Ref. Once a caller drops its Ref, the object lives on until the fixture goes.
    Ref<Item> item(const std::string& name, int key = 0) {
        auto i = base::make<Item>(name, key);
        items.push_back(i);
        return i;
    }
    // Every name is followed by a space, the last one too, so expected strings end in a space and
    // an empty array gives an empty string.
    static std::string names(const GXArray* array) {
        std::string s;
        for (Object* o : *array) s += static_cast<Item*>(o)->name + " ";
        return s;
    }
    // Starts at capacity 2 and grows by adding, so three names leave a capacity of 4. Each call
    // makes new objects, even for names used before.
    Ref<GXArray> arrayOf(std::initializer_list<const char*> list) {
        auto array = GXArray::array();
        for (const char* name : list) array->addObject(item(name));
        return array;
    }
    std::vector<Ref<Item>> items;
};

// The sort passes pointers to slots, not the objects themselves, hence the extra dereference to
// reach the Item.
int compareKeys(const void* a, const void* b) {
    const int ka = (*static_cast<Item* const*>(a))->key;
    const int kb = (*static_cast<Item* const*>(b))->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

TEST_F(GXArrayTest, CapacityStartsAndDoubles) {
    auto array = GXArray::array();
    EXPECT_EQ(array->capacity(), 2u);
    // A request for 0 is raised to 1, since a capacity of 0 would stay 0 however often it doubled.
    EXPECT_EQ(GXArray::arrayWithCapacity(0)->capacity(), 1u);
    array->addObject(item("a"));
    array->addObject(item("b"));
    EXPECT_EQ(array->capacity(), 2u);
    array->addObject(item("c"));
    EXPECT_EQ(array->capacity(), 4u);
    EXPECT_EQ(array->count(), 3u);

    // Usable before any initialiser runs.
    auto bare = base::make<GXArray>();
    bare->addObject(item("d"));
    EXPECT_EQ(bare->count(), 1u);
    EXPECT_EQ(bare->capacity(), 2u);
}

// The same object is added twice and must be retained twice: 2 becomes 4. Removing it takes out
// one occurrence, giving 3, and the array's end releases the other, giving 2.
TEST_F(GXArrayTest, RetainsWhatItHoldsAndReleasesOnRemovalAndDestruction) {
    Ref<Item> a = item("a");
    EXPECT_EQ(a->retainCount(), 2u);  // this test and the fixture
    {
        auto array = GXArray::array();
        array->addObject(a);
        array->addObject(a);
        EXPECT_EQ(a->retainCount(), 4u);
        array->removeObject(a.get());
        EXPECT_EQ(a->retainCount(), 3u);
        EXPECT_EQ(array->count(), 1u);
    }
    EXPECT_EQ(a->retainCount(), 2u);
}

TEST_F(GXArrayTest, RemovalsKeepOrderOrFillFromTheEnd) {
    // Each case starts from a new "a b c", so no row depends on another. The operations are
    // lambdas without captures, which lets them convert to plain function pointers.
    struct Case {
        void (*remove)(GXArray*);
        const char* expected;
    };
    const Case cases[] = {
        {[](GXArray* a) { a->fastRemoveObjectAtIndex(0); }, "c b "},
        {[](GXArray* a) { a->removeObjectAtIndex(0); }, "b c "},
        {[](GXArray* a) { a->removeObjectAtIndex(1); }, "a c "},
        {[](GXArray* a) { a->fastRemoveObject(a->objectAtIndex(2)); }, "a b "},
        {[](GXArray* a) { a->removeLastObject(); }, "a b "},
        {[](GXArray* a) { a->removeObjectAtIndex(7); }, "a b c "},
        {[](GXArray* a) { a->exchangeObjectAtIndex(0, 2); }, "c b a "},
        {[](GXArray* a) { a->exchangeObject(a->objectAtIndex(0), a->objectAtIndex(1)); }, "b a c "},
        {[](GXArray* a) { a->exchangeObject(a->objectAtIndex(0), nullptr); }, "a b c "},
        {[](GXArray* a) { a->insertObject(a->objectAtIndex(2), 0); }, "c a b c "},
        {[](GXArray* a) { a->insertObject(a->objectAtIndex(0), 3); }, "a b c a "},
        {[](GXArray* a) { a->removeAllObjects(); }, ""},
    };
    for (const Case& c : cases) {
        auto array = arrayOf({"a", "b", "c"});
        c.remove(array.get());
        EXPECT_EQ(names(array.get()), c.expected);
    }
}

// An object let go by a removal may end, and its end remove another object of the same array: the
// first removal is settled by then, so each leaves its own slot and nothing else moves.
TEST_F(GXArrayTest, RemovedObjectWhoseEndRemovesAnotherFromTheSameArray) {
    // Runs a callback from its destructor, which places a second removal inside the first one's
    // release. The check for an empty callback is needed because calling an empty std::function
    // throws.
    struct Ending : Item {
        Ending(std::string name, std::function<void()> end) : Item(std::move(name)), end(std::move(end)) {}
        ~Ending() override {
            if (end) end();
        }
        std::function<void()> end;
    };
    struct Case {
        uint32_t removed;
        bool fast;
        const char* expected;
    };
    // The removed object's end removes "a" (the array alone holds every object).
    const Case cases[] = {
        {2, false, "b "},
        {1, false, "c "},
        {1, true, "c "},
        {2, true, "b "},
    };
    // Take removal of index 1 with fast set: c fills b's slot, leaving "a c", then b's end removes
    // a, leaving "c".
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.removed << (c.fast ? " fast" : ""));
        auto array = GXArray::array();
        GXArray* raw = array.get();
        Object* a = nullptr;
        for (const char* name : {"a", "b", "c"}) {
            // The callback reads a when it runs, not when it is made, so it sees the first object
            // even though a is still null while that object is being built.
            auto object = base::make<Ending>(name, [raw, &a] { raw->removeObject(a); });
            if (!a) {
                a = object.get();
                // The first object is the one the others remove, so its own end must do nothing;
                // otherwise it would call back into the array again.
                object->end = nullptr;
            }
            array->addObject(object.get());
        }
        if (c.fast) {
            array->fastRemoveObjectAtIndex(c.removed);
        } else {
            array->removeObjectAtIndex(c.removed);
        }
        EXPECT_EQ(names(array.get()), c.expected);
        // Survivors must lose their callbacks before the array goes. Otherwise its destruction
        // would run them, calling removeObject on an array already being torn down.
        for (Object* o : *array) static_cast<Ending*>(o)->end = nullptr;
    }
}

TEST_F(GXArrayTest, LookupsAndOutOfRangeAccess) {
    auto array = arrayOf({"a", "b"});
    Ref<Item> absent = item("x");
    // The value is spelled out instead of using kGXNotFound, so a change to the constant fails
    // here.
    EXPECT_EQ(array->indexOfObject(absent.get()), 2147483647u);
    EXPECT_EQ(array->indexOfObject(array->objectAtIndex(1)), 1u);
    EXPECT_TRUE(array->containsObject(array->objectAtIndex(0)));
    EXPECT_FALSE(array->containsObject(absent.get()));
    EXPECT_EQ(array->objectAtIndex(2), nullptr);
    EXPECT_EQ(static_cast<Item*>(array->lastObject())->name, "b");

    auto empty = GXArray::array();
    EXPECT_EQ(empty->lastObject(), nullptr);
    EXPECT_EQ(empty->randomObject(), nullptr);
    empty->removeLastObject();
    EXPECT_EQ(empty->count(), 0u);
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(array->containsObject(array->randomObject()));
}

TEST_F(GXArrayTest, ReduceMemoryFootprint) {
    auto small = GXArray::arrayWithCapacity(1);
    small->reduceMemoryFootprint();
    EXPECT_EQ(small->capacity(), 1u);
    auto big = GXArray::arrayWithCapacity(8);
    big->reduceMemoryFootprint();
    // Shrinking an empty array stops at one slot, not zero, keeping the rule that capacity is at
    // least 1.
    EXPECT_EQ(big->capacity(), 1u);
    auto three = arrayOf({"a", "b", "c"});
    three->reduceMemoryFootprint();
    EXPECT_EQ(three->capacity(), 3u);
    EXPECT_EQ(names(three.get()), "a b c ");
}

// Odd and even lengths are both covered: with five objects the middle one stays put, with four
// every object moves.
TEST_F(GXArrayTest, ReverseObjects) {
    auto five = arrayOf({"a", "b", "c", "d", "e"});
    five->reverseObjects();
    EXPECT_EQ(names(five.get()), "e d c b a ");
    auto four = arrayOf({"a", "b", "c", "d"});
    four->reverseObjects();
    EXPECT_EQ(names(four.get()), "d c b a ");
    auto one = arrayOf({"a"});
    one->reverseObjects();
    EXPECT_EQ(names(one.get()), "a ");
}

TEST_F(GXArrayTest, IsEqualToArrayComparesTheReceiversObjectsOnly) {
    auto ab = arrayOf({"a", "b"});
    auto empty = GXArray::array();
    EXPECT_TRUE(empty->isEqualToArray(ab.get()));
    EXPECT_TRUE(empty->isEqualToArray(nullptr));

    // Built from ab, so its first two slots hold the very same objects, which the identity
    // comparison needs.
    auto abc = GXArray::arrayWithArray(ab.get());
    abc->addObject(item("c"));
    EXPECT_TRUE(ab->isEqualToArray(abc.get()));
    // A shorter argument is never read past its end.
    EXPECT_FALSE(abc->isEqualToArray(ab.get()));
    // Same names but newly made objects, so the arrays differ: names play no part in equality.
    EXPECT_FALSE(ab->isEqualToArray(arrayOf({"a", "b"}).get()));
}

TEST_F(GXArrayTest, ReplaceOnAFullArrayDoublesItsCapacity) {
    auto array = arrayOf({"a", "b"});
    ASSERT_EQ(array->capacity(), 2u);
    // The third slot is needed only while old and new objects are both present, yet the capacity
    // stays at 4 afterwards.
    array->replaceObjectAtIndex(0, item("z"));
    EXPECT_EQ(names(array.get()), "z b ");
    EXPECT_EQ(array->count(), 2u);
    EXPECT_EQ(array->capacity(), 4u);
}

TEST_F(GXArrayTest, SortsAndTheirStability) {
    // Keys 1a 0 1b: equal keys keep their order except in sortUsingFunction,
    // which puts the later one first.
    struct Case {
        const char* name;
        void (*sort)(GXArray*);
        const char* expected;
    };
    // The last row pins the reversed ties for sortUsingSelector as well: 1b comes out ahead of 1a.
    const Case cases[] = {
        {"insertion by function", [](GXArray* a) { a->insertionSortUsingCFuncComparator(compareKeys); }, "0 1a 1b "},
        {"insertion by selector", [](GXArray* a) { a->insertionSort(gxSelector(&Item::compare)); }, "0 1a 1b "},
        {"merge", [](GXArray* a) { a->mergesortLUsingCFuncComparator(compareKeys); }, "0 1a 1b "},
        {"by selector", [](GXArray* a) { a->sortUsingSelector(gxSelector(&Item::compare)); }, "0 1b 1a "},
    };
    for (const Case& c : cases) {
        auto array = GXArray::array();
        array->addObject(item("1a", 1));
        array->addObject(item("0", 0));
        array->addObject(item("1b", 1));
        c.sort(array.get());
        EXPECT_EQ(names(array.get()), c.expected) << c.name;
    }
}

TEST_F(GXArrayTest, SortsOrderLongerInputs) {
    // Thirteen keys with 1, 3 and 9 repeated: the length is no power of two, so merge passes meet
    // runs of unequal length.
    const int keys[] = {5, 3, 9, 1, 3, 7, 0, 8, 2, 6, 4, 9, 1};
    for (int variant = 0; variant < 4; ++variant) {
        auto array = GXArray::array();
        for (int k : keys) array->addObject(item(std::to_string(k), k));
        switch (variant) {
            case 0: array->qsortUsingCFuncComparator(compareKeys); break;
            case 1: array->mergesortLUsingCFuncComparator(compareKeys); break;
            case 2: array->insertionSortUsingCFuncComparator(compareKeys); break;
            case 3:
                array->sortUsingFunction(
                    [](Object* a, Object* b, void*) { return static_cast<Item*>(a)->compare(b); }, nullptr);
                break;
        }
        ASSERT_EQ(array->count(), std::size(keys));
        // Checks only that neighbours never descend. The order of equal keys is left open, so
        // stable and unstable sorts can share this test.
        for (uint32_t i = 1; i < array->count(); ++i) {
            EXPECT_LE(static_cast<Item*>(array->objectAtIndex(i - 1))->key,
                      static_cast<Item*>(array->objectAtIndex(i))->key)
                << "variant " << variant;
        }
    }
}

TEST_F(GXArrayTest, MergeSortOfPlainValuesIsStable) {
    struct Pair {
        int key, order;
    };
    // The order field records the starting position. Key 0 sits at 3 and 6, key 1 at 1 and 4, key
    // 2 at 0, 2 and 5, so a stable sort reads 3614025.
    std::vector<Pair> values = {{2, 0}, {1, 1}, {2, 2}, {0, 3}, {1, 4}, {2, 5}, {0, 6}};
    // Elements are stored by value here, so the pointers lead straight to a Pair, without the
    // second dereference compareKeys needs.
    const auto byKey = [](const void* a, const void* b) {
        const int ka = static_cast<const Pair*>(a)->key, kb = static_cast<const Pair*>(b)->key;
        return ka < kb ? -1 : ka > kb ? 1 : 0;
    };
    EXPECT_EQ(valueArrayMergeSort(values.data(), static_cast<uint32_t>(values.size()), sizeof(Pair), byKey), 0);
    std::string order;
    for (const Pair& p : values) order += std::to_string(p.order);
    EXPECT_EQ(order, "3614025");
}

TEST_F(GXArrayTest, PerformSelectors) {
    auto array = arrayOf({"a", "b"});
    Ref<Item> observer = item("o");
    array->makeObjectsPerformSelector(gxSelector(&Item::touch));
    array->makeObjectsPerformSelector(gxSelector(&Item::note), observer.get());
    // The roles are swapped from the call above: the observer receives one message per element, in
    // array order, so it notes "a" and then "b".
    array->makeObjectPerformSelectorWithArrayObjects(observer.get(), gxSelector(&Item::note));
    for (Object* o : *array) {
        EXPECT_EQ(static_cast<Item*>(o)->touched, 1);
        EXPECT_EQ(static_cast<Item*>(o)->seen, std::vector<std::string>{"o"});
    }
    EXPECT_EQ(observer->seen, (std::vector<std::string>{"a", "b"}));
}

TEST_F(GXArrayTest, CopiesAndConversions) {
    auto array = arrayOf({"a", "b"});
    auto copy = array->copy();
    EXPECT_EQ(names(copy.get()), "a b ");
    EXPECT_EQ(copy->capacity(), 2u);
    const auto list = array->getNSArray();
    ASSERT_EQ(list.size(), 2u);
    auto back = GXArray::arrayWithNSArray(list);
    EXPECT_TRUE(back->isEqualToArray(array.get()));
    // Source and destination are the same array, so the append must stop at the original two
    // objects instead of chasing its own growing end.
    back->addObjectsFromArray(back.get());
    EXPECT_EQ(names(back.get()), "a b a b ");
    // One occurrence goes for each object listed, so "a b a b" less "a b" leaves "a b".
    back->removeObjectsInArray(array.get());
    EXPECT_EQ(names(back.get()), "a b ");
    // The list being walked is the one that shrinks. Stepping forward by index would remove a,
    // then find index 1 past the end and leave b behind.
    back->removeObjectsInArray(back.get());
    EXPECT_EQ(back->count(), 0u);
}

TEST_F(GXArrayTest, Description) {
    auto empty = GXArray::array();
    const std::string d = empty->description();
    // Only the text around the address is compared, since the address changes from run to run.
    EXPECT_EQ(d.rfind("<GXArray = 0x", 0), 0u) << d;
    EXPECT_TRUE(d.ends_with("> = ( )")) << d;
    auto two = arrayOf({"a", "b"});
    EXPECT_TRUE(two->description().ends_with("> = ( a, b, )"));
}

TEST(ValueArray, InsertRemoveAndRefuseWhenFull) {
    valueArray* values = valueArrayNew(3);
    EXPECT_TRUE(valueArrayInsertAt(values, 10, 0));
    EXPECT_TRUE(valueArrayInsertAt(values, 30, 1));
    EXPECT_TRUE(valueArrayInsertAt(values, 20, 1));
    // The array is full at three values, so the insert is refused even though index 0 is valid,
    // and the checks below find the contents unmoved.
    EXPECT_FALSE(valueArrayInsertAt(values, 40, 0));
    ASSERT_EQ(values->count, 3u);
    EXPECT_EQ(values->items[0], 10u);
    EXPECT_EQ(values->items[1], 20u);
    EXPECT_EQ(values->items[2], 30u);
    valueArrayRemoveAt(values, 0);
    ASSERT_EQ(values->count, 2u);
    EXPECT_EQ(values->items[0], 20u);
    EXPECT_EQ(values->items[1], 30u);
    valueArrayFree(values);
    valueArrayFree(nullptr);
    objectArrayFree(nullptr);
}

}  // namespace
