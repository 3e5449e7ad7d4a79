// In-app surveys offered by the decide reply and their questions, validated on construction.
// Any thread; immutable once made. Shared through Ref.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class TLSurveyQuestion : public base::Object {
public:
    // A multiple-choice or text question; null when "id" is below 1, "prompt" is not a non-empty string,
    // "extra_data" is not an object, the type is unknown, or a multiple choice has no "$choices".
    [[nodiscard]] static base::Ref<TLSurveyQuestion> questionWithJSONObject(const base::Value& object);

    [[nodiscard]] uint64_t ID() const { return _ID; }
    [[nodiscard]] const std::string& type() const { return _type; }
    [[nodiscard]] const std::string& prompt() const { return _prompt; }

protected:
    TLSurveyQuestion(uint64_t ID, std::string type, std::string prompt)
        : _ID(ID), _type(std::move(type)), _prompt(std::move(prompt)) {}

private:
    const uint64_t _ID;
    const std::string _type;
    const std::string _prompt;
};

class TLSurveyMultipleChoiceQuestion : public TLSurveyQuestion {
public:
    TLSurveyMultipleChoiceQuestion(uint64_t ID, std::string prompt, base::Value::Array choices)
        : TLSurveyQuestion(ID, "multiple_choice", std::move(prompt)), _choices(std::move(choices)) {}
    // The values as the reply gives them.
    [[nodiscard]] const base::Value::Array& choices() const { return _choices; }

private:
    const base::Value::Array _choices;
};

class TLSurveyTextQuestion : public TLSurveyQuestion {
public:
    TLSurveyTextQuestion(uint64_t ID, std::string prompt) : TLSurveyQuestion(ID, "text", std::move(prompt)) {}
};

class TLSurvey : public base::Object {
public:
    // Null when "id" is below 1, "name" is not a non-empty string, the first of "collections" has no
    // "id" of at least 1, or no question of "questions" is accepted.
    [[nodiscard]] static base::Ref<TLSurvey> surveyWithJSONObject(const base::Value& object);

    [[nodiscard]] uint64_t ID() const { return _ID; }
    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] uint64_t collectionID() const { return _collectionID; }
    [[nodiscard]] const std::vector<base::Ref<TLSurveyQuestion>>& questions() const { return _questions; }

    // "<name>, (ID:<id>, collection:<id> questions:<count>)".
    [[nodiscard]] std::string description() const override;

private:
    TLSurvey(uint64_t ID, std::string name, uint64_t collectionID, std::vector<base::Ref<TLSurveyQuestion>> questions)
        : _ID(ID), _name(std::move(name)), _collectionID(collectionID), _questions(std::move(questions)) {}

    const uint64_t _ID;
    const std::string _name;
    const uint64_t _collectionID;
    const std::vector<base::Ref<TLSurveyQuestion>> _questions;
};
