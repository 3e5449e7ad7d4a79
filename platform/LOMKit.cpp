/*
 * Keeps one process-wide list of kit class pointers behind a mutex, which registering,
 * unregistering and lookup by name all take.
 */
#include "platform/LOMKit.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex registryMutex;
std::vector<const LOMKitClass*>& registry() {
    // Allocated on first use and never freed, so it works during static initialisation and
    // teardown.
    static auto& classes = *new std::vector<const LOMKitClass*>;  // Guarded by registryMutex.
    return classes;
}

}  // namespace

void LOMRegisterKitClass(const LOMKitClass* kitClass) {
    if (!kitClass) return;
    std::lock_guard lock(registryMutex);
    auto& classes = registry();
    // Duplicates are judged by pointer; of two records sharing a name, lookup returns the earlier.
    if (std::find(classes.begin(), classes.end(), kitClass) == classes.end()) classes.push_back(kitClass);
}

void LOMUnregisterKitClass(const LOMKitClass* kitClass) {
    std::lock_guard lock(registryMutex);
    auto& classes = registry();
    classes.erase(std::remove(classes.begin(), classes.end(), kitClass), classes.end());
}

const LOMKitClass* LOMKitClassNamed(std::string_view name) {
    std::lock_guard lock(registryMutex);
    for (const LOMKitClass* kitClass : registry())
        if (kitClass->name == name) return kitClass;
    return nullptr;
}
