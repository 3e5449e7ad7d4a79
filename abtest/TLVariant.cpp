#include "abtest/TLVariant.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "abtest/TLImageValueTransformer.h"
#include "abtest/TLInvocation.h"
#include "abtest/TLSwizzler.h"
#include "abtest/TLValueTransformer.h"
#include "base/text/Format.h"
#include "base/text/Log.h"
#include "base/text/Uuid.h"
#include "base/thread/DispatchQueue.h"
#include "host/Window.h"

using base::Value;

namespace {

// Image setters and the getters that read what they change.
std::optional<std::string> imageGetterFor(std::string_view setter) {
    if (setter == "setImage:forState:") return "imageForState:";
    if (setter == "setImage:") return "image";
    if (setter == "setBackgroundImage:forState:") return "backgroundImageForState:";
    return std::nullopt;
}

// Set while an action calls methods by name (main thread only). Those calls reach the swizzled blocks of
// every action; one whose swizzle selector is a method that actions call would otherwise schedule its
// re-application from its own (or another's) application, for ever.
bool actionsCalling = false;

class CallingGuard {
public:
    CallingGuard() : _outer(std::exchange(actionsCalling, true)) {}
    ~CallingGuard() { actionsCalling = _outer; }
    CallingGuard(const CallingGuard&) = delete;
    CallingGuard& operator=(const CallingGuard&) = delete;

private:
    bool _outer;
};

base::Object* root() {
    host::Window* window = host::Window::keyWindow();
    return window ? window->rootViewController() : nullptr;
}

// Each pair a value and a type name: a shorter pair would leave an argument without a type.
bool arePairs(const Value& args) {
    if (!args.isArray()) return false;
    return std::all_of(args.asArray().begin(), args.asArray().end(),
                       [](const Value& pair) { return pair.isArray() && pair.asArray().size() >= 2 && pair[1].isString(); });
}

std::string jsonClassName(const Value& value) {
    if (value.isString()) return "NSString";
    if (value.isNumber()) return "NSNumber";
    if (value.isDictionary()) return "NSDictionary";
    if (value.isArray()) return "NSArray";
    return "NSNull";
}

}  // namespace

// MARK: - Actions

base::Ref<TLVariantAction> TLVariantAction::actionWithJSONObject(const Value& object) {
    if (!object["path"].isString() || !object["selector"].isString() || !arePairs(object["args"])) return nullptr;
    auto path = TLObjectSelector::objectSelectorWithString(object["path"].asString());
    if (path->filters().empty()) return nullptr;
    std::optional<Value::Array> original;
    if (arePairs(object["original"])) original = object["original"].asArray();
    const std::string name = object["name"].isString() ? object["name"].asString() : base::uuidString();
    const bool cacheOriginal = object["cacheOriginal"].isBoolean() ? object["cacheOriginal"].boolValue() : true;
    const bool swizzle = object["swizzle"].isBoolean() ? object["swizzle"].boolValue() : true;
    const TLClass* swizzleClass = object["swizzleClass"].isString() ? TLClass::named(object["swizzleClass"].asString()) : nullptr;
    if (!swizzleClass) swizzleClass = path->selectedClass();
    if (!swizzleClass) swizzleClass = TLClass::named("UIView");
    const std::string swizzleSelector = object["swizzleSelector"].isString() ? object["swizzleSelector"].asString() : "didMoveToWindow";
    // Executing it would raise: a controller path, say, whose class has no "didMoveToWindow" to follow.
    if (swizzle && !TLSwizzler::canSwizzleSelector(swizzleSelector, swizzleClass)) {
        base::checkedLog("Cannot re-apply action on %s::%s: no such method", swizzleClass->name().c_str(), swizzleSelector.c_str());
        return nullptr;
    }
    return base::make<TLVariantAction>(name, path, object["selector"].asString(), object["args"].asArray(), cacheOriginal,
                                       original, swizzle, swizzleClass, swizzleSelector);
}

TLVariantAction::TLVariantAction(std::string name, base::Ref<TLObjectSelector> path, std::string selector, Value::Array args,
                                 bool cacheOriginal, std::optional<Value::Array> original, bool swizzle,
                                 const TLClass* swizzleClass, std::string swizzleSelector)
    : _name(std::move(name)),
      _path(std::move(path)),
      _selector(std::move(selector)),
      _args(std::move(args)),
      _original(std::move(original)),
      _cacheOriginal(cacheOriginal),
      _swizzle(swizzle),
      _swizzleClass(swizzleClass),
      _swizzleSelector(std::move(swizzleSelector)) {
    // Actions of other variants may carry the same name: each follows new views under a hook of its own. A method's
    // hooks run in the order of their names, so the number comes first, fixed in width: actions follow a new view
    // in the order they were made, as they apply to the others, and a variant's later action wins there too.
    static std::atomic<uint64_t> actionsMade{0};
    _hookName = base::checkedFormat("%020llu#", static_cast<unsigned long long>(++actionsMade)) + _name;
}

TLVariantAction::~TLVariantAction() {
    if (_running && _swizzle && _swizzleClass) TLSwizzler::unswizzleSelector(_swizzleSelector, _swizzleClass, _hookName);
}

Value TLVariantAction::convertArgument(const Value& pair) {
    const Value& value = pair[0];
    const std::string type = pair[1].asString();
    auto* passThrough = TLValueTransformer::valueTransformerForName("TLPassThroughValueTransformer");
    // A device value (an image, a colour) is passed as it is.
    if (value.isObject()) return passThrough->transformedValue(value);
    const std::string source = jsonClassName(value);
    if (auto* forward = TLValueTransformer::valueTransformerForName(base::checkedFormat("TL%sTo%sValueTransformer", source.c_str(), type.c_str()))) {
        return forward->transformedValue(value);
    }
    auto* reverse = TLValueTransformer::valueTransformerForName(base::checkedFormat("TL%sTo%sValueTransformer", type.c_str(), source.c_str()));
    if (reverse && reverse->allowsReverseTransformation()) return reverse->reverseTransformedValue(value);
    return passThrough->transformedValue(value);
}

TLObjectList TLVariantAction::executeSelector(std::string_view selector, const Value::Array& args, const TLObjectList& objects) {
    const CallingGuard calling;
    TLObjectList called;
    for (const auto& object : objects) {
        auto invocation = TLInvocation::invocationForObject(object.get(), selector);
        if (!invocation || invocation->method()->signature().argumentTypes.size() > args.size()) continue;
        bool ready = true;
        for (size_t i = 0; i < invocation->method()->signature().argumentTypes.size() && ready; ++i) {
            const Value converted = convertArgument(args[i]);
            // A value its transformer could not read (a colour text that does not parse, a picture that did
            // not arrive) is refused rather than passed on as nothing, which would clear what the object shows.
            ready = (!converted.isNull() || args[i][0].isNull()) && invocation->setArgument(converted, i + 2);
        }
        if (ready && invocation->invoke()) called.push_back(object);
    }
    return called;
}

TLObjectList TLVariantAction::executeSelector(std::string_view selector, const Value::Array& args, TLObjectSelector* path,
                                              base::Object* root, base::Object* leaf) {
    if (leaf) {
        if (!path->isLeafSelected(leaf, root)) return {};
        return executeSelector(selector, args, TLObjectList{base::Ref<base::Object>(leaf)});
    }
    return executeSelector(selector, args, path->selectFromRoot(root));
}

void TLVariantAction::apply(base::Object* view) {
    if (_cacheOriginal) cacheOriginalImage(view);
    for (const auto& target : executeSelector(_selector, _args, _path.get(), root(), view)) {
        const bool known = std::any_of(_appliedTo.begin(), _appliedTo.end(),
                                       [&](const auto& weak) { return weak.lock().get() == target.get(); });
        if (!known) _appliedTo.push_back(base::Weak<base::Object>(target.get()));
    }
}

void TLVariantAction::execute(TLVariantActionQueue* queue) {
    if (_running) return;
    _running = true;
    _applied = false;
    _queue = queue ? base::Ref<TLVariantActionQueue>(queue) : base::make<TLVariantActionQueue>();
    // The original arguments' pictures too: stopping runs on the main thread, which never waits for the network.
    // The action holds them until it stops, so that pictures fetched meanwhile cannot push them out.
    const Value named = Value::array({Value(_args), _original ? Value(*_original) : Value()});
    std::vector<std::string> missing;
    _pictures = TLDownloadedImages(named, &missing);
    const bool ready = missing.empty();
    if (!ready) {
        base::Weak<TLVariantAction> weak(this);
        TLPrefetchImages(std::move(missing), [weak, named] {
            auto action = weak.lock();
            if (!action || !action->_running) return;
            action->_pictures = TLDownloadedImages(named);
            action->_queue->markReady(action.get());
        });
    }
    _queue->enqueue(this, ready);
    if (_swizzle && _swizzleClass) {
        base::Weak<TLVariantAction> weak(this);
        TLSwizzler::swizzleSelector(
            _swizzleSelector, _swizzleClass,
            [weak](base::Object* receiver, std::string_view, std::span<const Value>) {
                if (actionsCalling) return;
                // After the move and its caller have finished; the view may be gone by then.
                base::Weak<base::Object> view(receiver);
                base::DispatchQueue::main()->async([weak, view] {
                    auto action = weak.lock();
                    auto target = view.lock();
                    // Until its first application, which reaches every match, the action waits its turn.
                    if (action && target && action->_running && action->_applied) action->apply(target.get());
                });
            },
            _hookName);
    }
}

void TLVariantAction::stop() {
    if (_swizzle && _swizzleClass) TLSwizzler::unswizzleSelector(_swizzleSelector, _swizzleClass, _hookName);
    // Off the queue: what waited behind it for its pictures goes on without it.
    if (auto queue = std::exchange(_queue, nullptr)) queue->remove(this);
    if (_original) {
        TLObjectList targets;
        for (const auto& weak : _appliedTo) {
            if (auto target = weak.lock()) targets.push_back(target);
        }
        executeSelector(_selector, *_original, targets);
    } else if (_cacheOriginal) {
        restoreCachedImage();
    }
    _appliedTo.clear();
    _pictures.clear();
    _running = false;
    _applied = false;
}

void TLVariantAction::cacheOriginalImage(base::Object* view) {
    auto getter = imageGetterFor(_selector);
    if (!getter) return;
    TLObjectList targets;
    if (view) {
        if (_path->isLeafSelected(view, root())) targets.push_back(base::Ref<base::Object>(view));
    } else {
        targets = _path->selectFromRoot(root());
    }
    for (const auto& target : targets) {
        if (auto it = _cachedImages.find(target.get()); it != _cachedImages.end() && it->second.first.lock() == target) continue;
        auto invocation = TLInvocation::invocationForObject(target.get(), *getter);
        if (!invocation) continue;
        const CallingGuard calling;
        // The state the action sets is the one read (its second pair), as it is.
        const size_t count = invocation->method()->signature().argumentTypes.size();
        if (count == 1 && (_args.size() < 2 || !invocation->setArgument(convertArgument(_args[1]), 2))) continue;
        if (!invocation->invoke()) continue;
        // No image before is remembered too, so a stop takes the action's image away again.
        _cachedImages[target.get()] = {base::Weak<base::Object>(target.get()), invocation->returnValue()};
    }
}

void TLVariantAction::restoreCachedImage() {
    for (const auto& weak : _appliedTo) {
        auto target = weak.lock();
        if (!target) continue;
        auto it = _cachedImages.find(target.get());
        if (it == _cachedImages.end() || it->second.first.lock() != target) continue;
        Value::Array args = _args;
        for (auto& pair : args) {
            if (pair[1] == Value("UIImage")) {
                pair = Value::array({it->second.second, "UIImage"});
                break;
            }
        }
        executeSelector(_selector, args, TLObjectList{target});
    }
    _cachedImages.clear();
}

namespace {

// What a setter changes besides its object: the state, for the setters that take one.
Value stateOf(const Value::Array& args) { return args.size() > 1 ? args[1][0] : Value(); }

}  // namespace

void TLVariantAction::handOriginalTo(TLVariantAction& later) {
    if (!_original || !later._original || later._selector != _selector || later._path->string() != _path->string()) return;
    if (!(stateOf(_args) == stateOf(later._args)) || later._appliedTo.empty()) return;
    later._original = _original;
    // Their pictures by address now wait for the later action's stop.
    for (auto& picture : TLDownloadedImages(Value(*_original))) later._pictures.push_back(std::move(picture));
    // Where the later action shows, this one has nothing left to put back.
    std::erase_if(_appliedTo, [&](const auto& weak) {
        auto target = weak.lock();
        return !target || std::any_of(later._appliedTo.begin(), later._appliedTo.end(),
                                      [&](const auto& theirs) { return theirs.lock() == target; });
    });
}

void TLVariantAction::handCachedImagesTo(TLVariantAction& later) {
    if (later._selector != _selector || !imageGetterFor(_selector)) return;
    // The same picture: for the setters that take a state, the same state.
    if (!(stateOf(_args) == stateOf(later._args))) return;
    for (auto it = _cachedImages.begin(); it != _cachedImages.end();) {
        auto theirs = later._cachedImages.find(it->first);
        auto target = it->second.first.lock();
        if (target && theirs != later._cachedImages.end() && theirs->second.first.lock() == target) {
            theirs->second.second = it->second.second;
            it = _cachedImages.erase(it);
        } else {
            ++it;
        }
    }
}

Value TLVariantAction::archiveValue() const {
    Value object = Value::dictionary({{"name", _name},
                                      {"path", _path->string()},
                                      {"selector", _selector},
                                      {"args", Value(_args)},
                                      {"cacheOriginal", false},
                                      {"swizzle", _swizzle},
                                      {"swizzleSelector", _swizzleSelector}});
    if (_original) object.set("original", Value(*_original));
    if (_swizzleClass) object.set("swizzleClass", _swizzleClass->name());
    return object;
}

std::string TLVariantAction::description() const {
    const std::string original = _original ? Value(*_original).stringValue() : (_cacheOriginal ? "Cached Original" : "(null)");
    return base::checkedFormat("Action: Change %s on %s matching %s from %s to %s", _selector.c_str(), "TLVariantAction",
                               _path->string().c_str(), original.c_str(), Value(_args).stringValue().c_str());
}

// MARK: - First applications in order

void TLVariantActionQueue::enqueue(TLVariantAction* action, bool ready) {
    _waiting.push_back({base::Weak<TLVariantAction>(action), ready});
    applyReadyActions();
}

void TLVariantActionQueue::markReady(const TLVariantAction* action) {
    for (auto& waiting : _waiting) {
        if (waiting.action.unsafeGet() == action) waiting.ready = true;
    }
    applyReadyActions();
}

void TLVariantActionQueue::remove(const TLVariantAction* action) {
    std::erase_if(_waiting, [&](const Waiting& waiting) { return waiting.action.unsafeGet() == action; });
    applyReadyActions();
}

void TLVariantActionQueue::applyReadyActions() {
    base::Ref<TLVariantActionQueue> keep(this);
    while (!_waiting.empty()) {
        auto action = _waiting.front().action.lock();
        if (action && !_waiting.front().ready) return;
        // Taken off before it applies: what its calls set off may come back here.
        _waiting.pop_front();
        if (!action || !action->_running) continue;
        action->apply(nullptr);
        action->_applied = true;
    }
}

// MARK: - Variants

base::Ref<TLVariant> TLVariant::variantWithJSONObject(const Value& object) {
    auto isIdentifier = [](const Value& v) { return v.isNumber() && !v.isBoolean() && v.doubleValue() >= 1; };
    if (!isIdentifier(object["id"]) || !isIdentifier(object["experiment_id"])) return nullptr;
    if (!object["actions"].isArray() || !object["tweaks"].isArray()) return nullptr;
    return base::make<TLVariant>(object["id"].unsignedIntegerValue(), object["experiment_id"].unsignedIntegerValue(),
                                 object["actions"], object["tweaks"]);
}

TLVariant::TLVariant(uint64_t ID, uint64_t experimentID, const Value& actions, const Value& tweaks)
    : TallyVariant(ID, experimentID, actions, tweaks) {
    addTweaksFromJSONObject(tweaks, false);
    addActionsFromJSONObject(actions, false);
}

void TLVariant::addActionsFromJSONObject(const Value& actions, bool execute) {
    for (const auto& action : actions.asArray()) addActionFromJSONObject(action, execute);
}

void TLVariant::addActionFromJSONObject(const Value& object, bool execute) {
    auto action = TLVariantAction::actionWithJSONObject(object);
    if (!action) return;
    // What the earlier action changed is put back before the new one applies.
    removeActionWithName(action->name());
    _variantActions.push_back(action);
    if (execute) action->execute(_actionQueue.get());
}

void TLVariant::removeActionWithName(std::string_view name) {
    auto it = std::find_if(_variantActions.begin(), _variantActions.end(), [&](const auto& held) { return held->name() == name; });
    if (it == _variantActions.end()) return;
    for (auto later = it + 1; later != _variantActions.end(); ++later) {
        (*it)->handOriginalTo(**later);
        (*it)->handCachedImagesTo(**later);
    }
    (*it)->stop();
    _variantActions.erase(it);
}

void TLVariant::addTweaksFromJSONObject(const Value& tweaks, bool execute) {
    for (const auto& tweak : tweaks.asArray()) addTweakFromJSONObject(tweak, execute);
}

void TLVariant::addTweakFromJSONObject(const Value& object, bool execute) {
    auto tweak = TLVariantTweak::tweakWithJSONObject(object);
    if (!tweak) return;
    _variantTweaks.push_back(tweak);
    if (execute) tweak->execute();
}

void TLVariant::execute() {
    if (running() || finished()) return;
    for (const auto& tweak : _variantTweaks) tweak->execute();
    for (const auto& action : _variantActions) action->execute(_actionQueue.get());
    setRunning(true);
}

void TLVariant::stop() {
    // Last applied, first undone: each action puts back what was shown before it, so two actions on one view
    // end with the view as it was before both.
    for (auto action = _variantActions.rbegin(); action != _variantActions.rend(); ++action) (*action)->stop();
    for (const auto& tweak : _variantTweaks) tweak->stop();
    setRunning(false);
}

Value TLVariant::archiveValue() const {
    Value::Array actions;
    for (const auto& action : _variantActions) actions.push_back(action->archiveValue());
    Value::Array tweaks;
    for (const auto& tweak : _variantTweaks) tweaks.push_back(tweak->archiveValue());
    return Value::dictionary({{"ID", Value::unsignedInteger(ID())},
                              {"experimentID", Value::unsignedInteger(experimentID())},
                              {"actions", Value(std::move(actions))},
                              {"tweaks", Value(std::move(tweaks))},
                              {"finished", finished()}});
}
