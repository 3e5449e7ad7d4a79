// Where the analytics instance hands a notification or survey to the screens that show them.
// Called on the instance's serial queue; an implementation moves to the main thread itself.
// Borrowed by the instance (setPresenter); the presenter outlives it or clears itself.
#pragma once

#include "base/core/Ref.h"

class Tally;
class TLNotification;
class TLSurvey;

class TallyPresenter {
public:
    virtual ~TallyPresenter() = default;
    // Shows the notification unless something is showing already; marks it shown when it was.
    virtual void showNotificationWithObject(Tally* tally, base::Ref<TLNotification> notification) = 0;
    // Shows the survey, first asking through an alert when withAlert is set.
    virtual void showSurveyWithObject(Tally* tally, base::Ref<TLSurvey> survey, bool withAlert) = 0;
};
