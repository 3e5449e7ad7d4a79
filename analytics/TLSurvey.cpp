/*
 * Builds surveys and their questions from JSON objects, checking each field before anything is
 * constructed, so a caller gets a complete object or null. The survey passes its entries to the
 * question factory and keeps those it accepts, in the order given.
 */
#include "analytics/TLSurvey.h"

#include "analytics/detail/TallyJSON.h"
#include "base/text/Format.h"

base::Ref<TLSurveyQuestion> TLSurveyQuestion::questionWithJSONObject(const base::Value& object) {
    if (!object.isDictionary()) return nullptr;
    const base::Value& ID = object["id"];
    const base::Value& prompt = object["prompt"];
    const base::Value& extra = object["extra_data"];
    const base::Value& type = object["type"];
    if (!tally::detail::isIdentifier(ID) || !prompt.isString() || prompt.asString().empty() || !extra.isDictionary()) return nullptr;
    if (!type.isString()) return nullptr;
    if (type.asString() == "multiple_choice") {
        const base::Value& choices = extra["$choices"];
        // An empty list is refused like a missing one, since it would leave nothing to choose.
        if (!choices.isArray() || choices.empty()) return nullptr;
        return base::make<TLSurveyMultipleChoiceQuestion>(ID.unsignedIntegerValue(), prompt.asString(), choices.asArray());
    }
    if (type.asString() == "text") return base::make<TLSurveyTextQuestion>(ID.unsignedIntegerValue(), prompt.asString());
    return nullptr;
}

base::Ref<TLSurvey> TLSurvey::surveyWithJSONObject(const base::Value& object) {
    if (!object.isDictionary()) return nullptr;
    const base::Value& ID = object["id"];
    const base::Value& name = object["name"];
    // Only the first collection counts. With an empty list this is no dictionary, and the check
    // below refuses the survey.
    const base::Value& collection = object["collections"][0];
    if (!tally::detail::isIdentifier(ID) || !name.isString() || name.asString().empty()) return nullptr;
    if (!collection.isDictionary() || !tally::detail::isIdentifier(collection["id"])) return nullptr;
    std::vector<base::Ref<TLSurveyQuestion>> questions;
    // Anything but an array yields no entries here, so the survey is then refused for having no
    // questions.
    for (const base::Value& entry : object["questions"].asArray()) {
        if (auto question = TLSurveyQuestion::questionWithJSONObject(entry)) questions.push_back(std::move(question));
    }
    if (questions.empty()) return nullptr;
    return base::Ref<TLSurvey>::adopt(new TLSurvey(ID.unsignedIntegerValue(), name.asString(),
                                                   collection["id"].unsignedIntegerValue(), std::move(questions)));
}

std::string TLSurvey::description() const {
    // The casts make the arguments match %llu on platforms where uint64_t is a plain unsigned
    // long.
    return base::checkedFormat("%s, (ID:%llu, collection:%llu questions:%zu)", _name.c_str(),
                               static_cast<unsigned long long>(_ID), static_cast<unsigned long long>(_collectionID),
                               _questions.size());
}
