// The game's application delegate: starts the service clients in their order, migrates the stored
// launch count, builds the window, the GL view and the director, runs the intro, and forwards the
// application's life cycle to the director. Main thread only. One per process, owned by the entry.
#pragma once

#include "base/core/Ref.h"
#include "engine/director/GXDirector.h"
#include "host/ApplicationDelegate.h"
#include "host/NavigationController.h"
#include "host/Window.h"

class AppDelegate : public host::ApplicationDelegate, public GXDirectorDelegate {
public:
    // The attribution client's application token.
    static constexpr const char* kAppToken = "k7vq2m9xw4pd";
    static constexpr const char* kIntroMovie = "birthday_intro.m4v";

    ~AppDelegate() override;

    // Always true: a service that cannot start leaves the game running. False only when no GL view can
    // be made.
    bool applicationDidFinishLaunchingWithOptions(host::Application* application) override;
    void applicationWillResignActive(host::Application*) override;
    void applicationDidBecomeActive(host::Application*) override;
    void applicationDidReceiveMemoryWarning(host::Application*) override;
    void applicationDidEnterBackground(host::Application*) override;
    void applicationWillEnterForeground(host::Application*) override;
    void applicationWillTerminate(host::Application*) override;
    void applicationSignificantTimeChange(host::Application*) override;

    // The launch steps before the window, in their order (tests call it on its own).
    static void startServices();
    // After the intro: a 0.5 s cross-fade to the start screen.
    static void introFinished();
    // On the way out (the destructor): lets the analytics queue finish, ending a slow server's request
    // after a while, so that what was queued is on disk when the process ends. At most 2.5 s.
    static void waitForAnalyticsToFinish();

    [[nodiscard]] host::Window* window() const { return _window.get(); }
    [[nodiscard]] host::NavigationController* navController() const { return _navController.get(); }
    [[nodiscard]] GXDirector* director() const { return _director; }

private:
    base::Ref<host::Window> _window;
    base::Ref<host::NavigationController> _navController;
    GXDirector* _director = nullptr;  // the shared director
};
