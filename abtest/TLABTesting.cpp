#include "abtest/TLABTesting.h"

#include <memory>

#include "abtest/TLABTestDesignerConnection.h"
#include "abtest/TLEventBinding.h"
#include "abtest/TLSwizzler.h"
#include "abtest/TLVariant.h"
#include "analytics/TallyPeople.h"
#include "base/net/URL.h"
#include "base/thread/DispatchQueue.h"
#include "host/Application.h"
#include "host/GestureRecognizer.h"
#include "host/Window.h"

namespace {

// What one link keeps: its connection, once made (the mirroring block sends through it), and the
// instance's upload interval while linked, put back when the link goes. Main thread only.
struct DesignerLink {
    base::Weak<TLABTestDesignerConnection> connection;
    unsigned savedFlushInterval = 60;
    // The name of its mirroring block: the block of one link neither replaces another's nor goes with its end.
    std::string trackBlockName;
};

// The screen stays on while linked. Each link holds it, apart from the app's idle timer, which the game turns
// off and on again as parties start and end, so a link coming or going never undoes the game's setting; and
// apart from other links (of other instances), so the first to go leaves the screen on for the others.
void holdScreenOn(const void* link, bool held) {
    if (auto* application = host::Application::sharedApplication()) application->setScreenHeldOn(link, held);
}

}  // namespace

base::Ref<TallyVariant> TLABTestingHooks::makeVariant(const base::Value& object, uint64_t ID, uint64_t experimentID) {
    return base::make<TLVariant>(ID, experimentID, object["actions"], object["tweaks"]);
}

base::Ref<TallyEventBinding> TLABTestingHooks::makeBinding(const base::Value& object) {
    auto binding = TLEventBinding::bindingWithJSONObject(object);
    if (binding && object["id"].isNumber()) binding->setID(object["id"].unsignedIntegerValue());
    return binding;
}

base::Ref<TallyEventBinding> TLABTestingHooks::makeBindingFromArchive(const base::Value& archive) {
    return TLEventBinding::bindingWithArchive(archive);
}

void TLABTestingHooks::installDesignerGesture(Tally* tally) {
    host::Window* window = host::Window::keyWindow();
    if (!window) return;
    auto press = base::make<host::LongPressGestureRecognizer>();
    press->setMinimumPressDuration(3.0);
    press->setNumberOfTouchesRequired(4);
    // The app still receives the fingers.
    press->setCancelsTouchesInView(false);
    base::Weak<Tally> weak(tally);
    press->addAction([weak](host::GestureRecognizer* recognizer) {
        if (recognizer->state() != host::GestureRecognizerState::Began) return;
        if (auto instance = weak.lock()) TLABTesting::connectToABTestDesigner(instance.get());
    });
    window->addGestureRecognizer(press);
}

void TLABTestingHooks::markVariantRun(Tally* tally, TallyVariant* variant) {
    const std::string experiment = std::to_string(variant->experimentID());
    const base::Value runs = base::Value::dictionary({{experiment, base::Value::unsignedInteger(variant->ID())}});
    // The distinct id belongs to the analytics queue: it is checked there.
    if (tally->people()) tally->people()->mergeIfIdentified(base::Value::dictionary({{"$experiments", runs}}));
    base::Ref<Tally> keep(tally);
    tally->serialQueue()->async([keep, runs] {
        base::Value properties = keep->superProperties();
        base::Value experiments = properties["$experiments"].isDictionary() ? properties["$experiments"] : base::Value::dictionary();
        for (const auto& [key, value] : runs.asDictionary()) experiments.set(key, value);
        properties.set("$experiments", experiments);
        keep->setSuperProperties(std::move(properties));
        if (Tally::inBackground()) keep->archiveProperties();
    });
    tally->trackRecordedStart("$experiment_started",
                 base::Value::dictionary({{"$experiment_id", base::Value::unsignedInteger(variant->experimentID())},
                                          {"$variant_id", base::Value::unsignedInteger(variant->ID())}}));
}

namespace TLABTesting {

constexpr const char* kTrackBlockName = "track_properties";

void install() {
    TallyABTestingHooks::install(std::make_shared<TLABTestingHooks>());
    TLRegisterDesignerRequests();
    TLSwizzler::install();
}

void connectToABTestDesigner(Tally* tally, bool reconnect) {
    if (!tally) return;
    if (auto* existing = dynamic_cast<TLABTestDesignerConnection*>(tally->abtestDesignerConnection())) {
        if (existing->connected()) return;
    }
    auto url = base::URL::fromString(tally->switchboardURL() + "/connect?key=" + base::percentEscape(tally->apiToken()) +
                                     "&type=device");
    if (!url) return;
    base::Weak<Tally> weak(tally);
    auto link = std::make_shared<DesignerLink>();
    static uint64_t linksMade = 0;
    link->trackBlockName = std::string(kTrackBlockName) + "#" + std::to_string(++linksMade);
    auto connected = [weak, link] {
        holdScreenOn(link.get(), true);
        auto instance = weak.lock();
        if (!instance) return;
        link->savedFlushInterval = instance->flushInterval();
        instance->setFlushInterval(1);
        instance->setDesignerLinked(true);
        // The designer sees the app without the live experiments.
        for (const auto& variant : instance->variants()) variant->stop();
        for (const auto& binding : instance->eventBindings()) binding->stop();
        TLSwizzler::swizzleSelector(
            "track:properties:", TLClass::named("Tally"),
            [link](base::Object*, std::string_view, std::span<const base::Value> arguments) {
                auto connection = link->connection.lock();
                if (!connection || arguments.empty()) return;
                connection->sendMessage(TLDesignerTrackMessage(base::Value::Dictionary{{"event_name", arguments[0]}}));
            },
            link->trackBlockName);
    };
    auto disconnected = [weak, link] {
        holdScreenOn(link.get(), false);
        // Its block is named for this link alone: no later link takes it away, so it goes even with its instance gone.
        TLSwizzler::unswizzleSelector("track:properties:", TLClass::named("Tally"), link->trackBlockName);
        auto instance = weak.lock();
        if (!instance) return;
        instance->setFlushInterval(link->savedFlushInterval);
        instance->setDesignerLinked(false);
        for (const auto& variant : instance->variants()) {
            // One still waiting for its first start (its start queued on the main thread behind us) starts here
            // as that start would have started it, recorded; the queued start then finds it running.
            if (variant->started()) {
                variant->execute();
            } else {
                instance->executeNewVariant(variant.get());
            }
            variant->designerLinkEnded();
        }
        for (const auto& binding : instance->eventBindings()) binding->execute();
    };
    auto connection = TLABTestDesignerConnection::create(*url, reconnect, connected, disconnected);
    link->connection = base::Weak<TLABTestDesignerConnection>(connection.get());
    tally->setAbtestDesignerConnection(connection);
}

void joinExperiments(Tally* tally, std::function<void()> callback) {
    if (!tally) return;
    base::Ref<Tally> keep(tally);
    tally->checkForVariantsWithCompletion([keep, callback](Tally::Variants variants) {
        // Variants change views: they run on the main thread.
        base::DispatchQueue::main()->async([keep, variants, callback] {
            for (const auto& variant : variants) keep->executeNewVariant(variant.get());
            if (callback) callback();
        });
    });
}

}  // namespace TLABTesting
