// The decide request: surveys, notifications, variants and event bindings for this user.
#include "analytics/Tally.h"

#include <unordered_map>
#include <unordered_set>

#include "base/net/URLConnection.h"
#include "base/net/URLResponse.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/JSONSerialization.h"

namespace {

constexpr std::string_view QueryEscapes = "!*'();:@&=+$,/?%#[]";

template <class T, class Make>
std::vector<base::Ref<T>> parseArray(const base::Value& value, Make make) {
    std::vector<base::Ref<T>> items;
    for (const auto& entry : value.asArray()) {
        if (auto item = make(entry)) items.push_back(std::move(item));
    }
    return items;
}

// The variants' IDs, for look-ups in constant time: a reply may list very many variants.
std::unordered_set<uint64_t> IDsOf(const Tally::Variants& variants) {
    std::unordered_set<uint64_t> IDs;
    for (const auto& v : variants) IDs.insert(v->ID());
    return IDs;
}

}  // namespace

void Tally::checkForDecideResponseWithCompletion(DecideCompletion completion, bool useCache) {
    base::Ref<Tally> self(this);
    _serialQueue->async([self, completion = std::move(completion), useCache] { self->checkDecide(completion, useCache); });
}

void Tally::checkForSurveysWithCompletion(std::function<void(Surveys)> completion) {
    checkForDecideResponseWithCompletion(
        [completion](Surveys surveys, Notifications, Variants, EventBindings) {
            if (completion) completion(std::move(surveys));
        },
        true);
}

void Tally::checkForNotificationsWithCompletion(std::function<void(Notifications)> completion) {
    checkForDecideResponseWithCompletion(
        [completion](Surveys, Notifications notifications, Variants, EventBindings) {
            if (completion) completion(std::move(notifications));
        },
        true);
}

void Tally::checkForVariantsWithCompletion(std::function<void(Variants)> completion) {
    if (!completion) return;
    checkForDecideResponseWithCompletion(
        [completion](Surveys, Notifications, Variants variants, EventBindings) { completion(std::move(variants)); },
        false);
}

void Tally::checkDecide(DecideCompletion completion, bool useCache) {
    Variants newVariants;
    EventBindings newBindings;

    if (!useCache || !_decideResponseCached) {
        // The request holds the serial queue until it is answered or times out, and a quit meanwhile could not
        // archive: what was recorded so far goes to disk first.
        archiveEvents();
        archivePeople();
        archiveProperties();
        // The token is escaped too: a token holding "&" or "=" must not add query fields.
        std::string query = "version=1&lib=iphone&token=" + base::percentEscape(_apiToken, QueryEscapes) +
                            "&properties=" +
                            base::percentEscape(JSONSerializeObject(_people->automaticPeopleProperties()).value_or(""),
                                                QueryEscapes);
        const std::string id = !_people->distinctId().empty() ? _people->distinctId() : distinctId();
        if (!id.empty()) query += "&distinct_id=" + base::percentEscape(id, QueryEscapes);
        base::URLRequest request(base::URL::fromString(decideURL() + "/decide?" + query));
        request.setValue("gzip", "Accept-Encoding");

        base::Ref<base::URLResponse> response;
        base::Error error;
        const auto data = base::URLConnection::sendSynchronousRequest(request, &response, &error, ReplyMaximumBytes, _requests);
        if (error || !data) return;
        // Only a 2xx reply is an answer: a server in trouble may send a JSON body without "error", which would
        // otherwise finish the running variants and drop the surveys, notifications and bindings held.
        if (const auto* http = dynamic_cast<const base::HTTPURLResponse*>(response.get());
            http && (http->statusCode() < 200 || http->statusCode() >= 300)) {
            base::checkedLog("Decide request failed with HTTP status %d", http->statusCode());
            return;
        }
        const base::Value reply = base::JSONSerialization::JSONObjectWithData(std::span<const uint8_t>(*data));
        if (!reply.isDictionary() || reply.contains("error")) return;

        Surveys surveys = parseArray<TLSurvey>(reply["surveys"], TLSurvey::surveyWithJSONObject);
        Notifications notifications = parseArray<TLNotification>(reply["notifications"], TLNotification::notificationWithJSONObject);
        const Variants parsed = parseArray<TallyVariant>(reply["variants"], TallyVariant::variantWithJSONObject);

        // A variant an earlier reply handed out as new starts on the main queue, later: until then it is
        // waiting, neither running nor finished, and it counts as held like a running one. A reply read
        // meanwhile hands out that same object again rather than a twin that would run beside it, and a reply
        // that no longer names it finishes it, so its late start does nothing.
        // One that ran and was stopped since (a designer linked) is held as running, finished or not: handed
        // out as new, it would run again under the designer and its start be recorded twice; the link runs it
        // when it goes, unless it is finished then, and one it leaves finished no longer counts as started.
        Variants running, waiting;
        for (const auto& v : _variants) {
            if (v->running() || v->started()) {
                running.push_back(v);
            } else if (!v->finished()) {
                waiting.push_back(v);
            }
        }
        const std::unordered_set<uint64_t> parsedIDs = IDsOf(parsed), runningIDs = IDsOf(running);
        Variants toFinish, toRestart, waitingEnded;
        for (const auto& v : running) {
            if (!parsedIDs.contains(v->ID())) toFinish.push_back(v);
            if (v->finished() && parsedIDs.contains(v->ID())) toRestart.push_back(v);
        }
        std::unordered_map<uint64_t, base::Ref<TallyVariant>> waitingByID;
        for (const auto& v : waiting) {
            if (!parsedIDs.contains(v->ID())) waitingEnded.push_back(v);
            waitingByID.emplace(v->ID(), v);  // the first held of an ID, as a search from the front finds
        }
        std::unordered_set<uint64_t> newIDs;
        for (const auto& v : parsed) {
            if (runningIDs.contains(v->ID()) || !newIDs.insert(v->ID()).second) continue;
            const auto held = waitingByID.find(v->ID());
            newVariants.push_back(held != waitingByID.end() ? held->second : v);
        }
        toFinish.insert(toFinish.end(), waitingEnded.begin(), waitingEnded.end());
        Variants allVariants = newVariants;
        allVariants.insert(allVariants.end(), running.begin(), running.end());
        allVariants.insert(allVariants.end(), waitingEnded.begin(), waitingEnded.end());
        for (const auto& v : toRestart) v->restart();
        for (const auto& v : toFinish) v->finish();

        const EventBindings parsedBindings = parseArray<TallyEventBinding>(reply["event_bindings"], TallyEventBinding::bindingWithJSONObject);
        // The reply's bindings replace those held before, which stop: one the reply no longer names is gone, and
        // one it names again is not kept twice (every copy run at the next launch would track each tap again).
        // Bindings watch views and controls, which belong to the main thread: they start and stop there. While a
        // designer is linked the new ones wait for the link's end, which runs them.
        base::Ref<Tally> self(this);
        base::DispatchQueue::main()->async([self, started = parsedBindings, stopped = _eventBindings] {
            if (!self->designerLinked()) {
                for (const auto& binding : started) binding->execute();
            }
            for (const auto& binding : stopped) binding->stop();
        });
        newBindings = parsedBindings;

        _surveys = std::move(surveys);
        _notifications = std::move(notifications);
        _variants = std::move(allVariants);
        _eventBindings = parsedBindings;
        _decideResponse = reply;
        _decideResponseCached = true;
    }

    Surveys unseenSurveys;
    for (const auto& survey : _surveys) {
        if (!_shownSurveyCollections.contains(survey->collectionID())) unseenSurveys.push_back(survey);
    }
    Notifications unseenNotifications;
    for (const auto& notification : _notifications) {
        if (!_shownNotifications.contains(notification->ID())) unseenNotifications.push_back(notification);
    }
    if (completion) completion(std::move(unseenSurveys), std::move(unseenNotifications), std::move(newVariants), std::move(newBindings));
}
