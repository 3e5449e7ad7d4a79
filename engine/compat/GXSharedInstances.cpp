// The older class-wide accessors, all answered by the shared director.
#include "engine/director/GXDirector.h"
#include "engine/input/GXTouchDispatcher.h"
#include "engine/timing/GXActionManager.h"
#include "engine/timing/GXScheduler.h"

// Nothing is stored here: each call asks the director again, so the answer follows whatever
// scheduler it holds at that moment. The two accessors below work the same way.
GXScheduler* GXScheduler::sharedScheduler()
{
    return GXDirector::sharedDirector()->scheduler();
}

GXActionManager* GXActionManager::sharedManager()
{
    return GXDirector::sharedDirector()->actionManager();
}

GXTouchDispatcher* GXTouchDispatcher::sharedDispatcher()
{
    return GXDirector::sharedDirector()->touchDispatcher();
}
