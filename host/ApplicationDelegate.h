// What the application tells its delegate about its life cycle; every method is optional.
// Main thread only. The delegate is borrowed by the application and outlives its run.
#pragma once

namespace host {

class Application;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // The application has started and its main loop is about to run; build the window here.
    virtual bool applicationDidFinishLaunchingWithOptions(Application* application) { return true; }
    virtual void applicationWillResignActive(Application* application) {}
    virtual void applicationDidBecomeActive(Application* application) {}
    virtual void applicationDidEnterBackground(Application* application) {}
    virtual void applicationWillEnterForeground(Application* application) {}
    virtual void applicationWillTerminate(Application* application) {}
    virtual void applicationDidReceiveMemoryWarning(Application* application) {}
    virtual void applicationSignificantTimeChange(Application* application) {}
};

}  // namespace host
