/*
 * Builds variants and event bindings from decide replies or archives, through a process-wide hooks
 * object that can substitute its own subclasses. The static factories fetch the current hooks and
 * call a make method on them. The default archive hooks feed the archive back through the reply
 * factories, so restored objects pass the same checks as new ones. A variant then moves between
 * running, stopped and finished by flags alone, and archiveValue() saves only the finished one.
 */
#include "analytics/TallyABTesting.h"

#include <mutex>

#include "analytics/detail/TallyJSON.h"
#include "base/text/Format.h"

namespace {

std::mutex gHooksMutex;
std::shared_ptr<TallyABTestingHooks>& gHooks() {  // guarded by gHooksMutex
    // Allocated once and never deleted, so the pointer stays usable while other statics are
    // destroyed at exit.
    static auto& value = *new std::shared_ptr<TallyABTestingHooks>;
    return value;
}

// Variants and bindings are kept in the analytics files, which refuse a whole file nested too deep: one
// the reply nests deeper than a property may is refused, so that it cannot keep the others out of the file.
bool tooDeepToKeep(const base::Value& value) {
    if (!tally::detail::nestsDeeperThan(value, tally::detail::MaximumPropertyDepth)) return false;
    base::checkedLog("Tally: a variant or event binding nests deeper than %d levels and is left out",
                     tally::detail::MaximumPropertyDepth);
    return true;
}

}  // namespace

void TallyABTestingHooks::install(std::shared_ptr<TallyABTestingHooks> hooks) {
    std::lock_guard lock(gHooksMutex);
    gHooks() = std::move(hooks);
}

// Returns a copy of the pointer, so a caller's hooks outlive a concurrent install(). The lock is
// released on return, which lets a hook call current() again without deadlock.
std::shared_ptr<TallyABTestingHooks> TallyABTestingHooks::current() {
    std::lock_guard lock(gHooksMutex);
    // Created on first use, and again after install(nullptr).
    if (!gHooks()) gHooks() = std::make_shared<TallyABTestingHooks>();
    return gHooks();
}

base::Ref<TallyVariant> TallyABTestingHooks::makeVariant(const base::Value& object, uint64_t ID, uint64_t experimentID) {
    return base::make<TallyVariant>(ID, experimentID, object["actions"], object["tweaks"]);
}

base::Ref<TallyEventBinding> TallyABTestingHooks::makeBinding(const base::Value& object) {
    const std::string& type = object["event_type"].asString();
    if (type != "ui_control" && type != "ui_table_view") return nullptr;
    return base::make<TallyEventBinding>(object);
}

TallyVariant::TallyVariant(uint64_t ID, uint64_t experimentID, base::Value actions, base::Value tweaks)
    : _ID(ID), _experimentID(experimentID), _actions(std::move(actions)), _tweaks(std::move(tweaks)) {}

base::Ref<TallyVariant> TallyVariant::variantWithJSONObject(const base::Value& object) {
    if (!tally::detail::isIdentifier(object["id"]) || !tally::detail::isIdentifier(object["experiment_id"])) return nullptr;
    if (!object["actions"].isArray() || !object["tweaks"].isArray()) return nullptr;
    // Only these two values are checked, since the variant keeps nothing else nested from the
    // reply.
    if (tooDeepToKeep(object["actions"]) || tooDeepToKeep(object["tweaks"])) return nullptr;
    return TallyABTestingHooks::current()->makeVariant(object, object["id"].unsignedIntegerValue(),
                                                       object["experiment_id"].unsignedIntegerValue());
}

base::Ref<TallyVariant> TallyVariant::variantWithArchive(const base::Value& archive) {
    return TallyABTestingHooks::current()->makeVariantFromArchive(archive);
}

base::Ref<TallyVariant> TallyABTestingHooks::makeVariantFromArchive(const base::Value& archive) {
    // Renames archive keys to those of a reply: "ID" 7 becomes "id" 7, and "experimentID" 3
    // becomes "experiment_id" 3.
    base::Value object = base::Value::dictionary({{"id", archive["ID"]},
                                                  {"experiment_id", archive["experimentID"]},
                                                  {"actions", archive["actions"]},
                                                  {"tweaks", archive["tweaks"]}});
    base::Ref<TallyVariant> variant = TallyVariant::variantWithJSONObject(object);
    // Running and started are not archived, so an unfinished variant comes back waiting for its
    // first start.
    if (variant && archive.boolForKey("finished")) variant->finish();
    return variant;
}

void TallyVariant::execute() {
    if (_running || _finished) return;
    setRunning(true);
}

// Leaves _started set, so a stopped variant is not taken for a new one.
void TallyVariant::stop() { _running = false; }

// Does not stop the variant: a running one stays marked running until stop().
void TallyVariant::finish() { _finished = true; }

// Only lifts the finished mark; execute() must follow to run a stopped variant.
void TallyVariant::restart() { _finished = false; }

base::Value TallyVariant::archiveValue() const {
    return base::Value::dictionary({{"ID", _ID},
                                    {"experimentID", _experimentID},
                                    {"actions", _actions},
                                    {"tweaks", _tweaks},
                                    {"finished", _finished.load()}});
}

std::string TallyVariant::description() const {
    return base::checkedFormat("<TallyVariant: %p ID %llu experiment %llu>", static_cast<const void*>(this),
                               static_cast<unsigned long long>(_ID), static_cast<unsigned long long>(_experimentID));
}

base::Ref<TallyEventBinding> TallyEventBinding::bindingWithJSONObject(const base::Value& object) {
    // The whole object is measured because the binding keeps and archives all of it.
    if (tooDeepToKeep(object)) return nullptr;
    return TallyABTestingHooks::current()->makeBinding(object);
}

base::Ref<TallyEventBinding> TallyEventBinding::bindingWithArchive(const base::Value& archive) {
    return TallyABTestingHooks::current()->makeBindingFromArchive(archive);
}

base::Ref<TallyEventBinding> TallyABTestingHooks::makeBindingFromArchive(const base::Value& archive) {
    // A base binding's archive is its original object, so no keys need renaming.
    return TallyEventBinding::bindingWithJSONObject(archive);
}
