// A web page shown by the system's browser engine. It loads addresses and HTML, evaluates scripts
// synchronously (turning the engine's loop until the answer comes, with a time-out), and asks its
// delegate before each navigation and tells it when a load starts, finishes or fails. On a desktop
// it is shown as a window of its own over the game window while the view is in a window, with a
// spinner for loading. Main thread only; the delegate is borrowed.
#pragma once

#include <memory>
#include <string>

#include "base/net/Certificate.h"
#include "base/net/URL.h"
#include "base/value/Error.h"
#include "host/Color.h"
#include "host/View.h"

namespace host {

// The platform's values.
enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4, Other = 5 };

class WebView;
struct WebViewSignals;

// Calls arrive from the main run loop, never from inside a script evaluation.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked for every navigation of the page and its frames; false refuses it.
    virtual bool webViewShouldStartLoadWithRequest(WebView* webView, const base::URL& url, WebViewNavigationType type) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView* webView) {}
    virtual void webViewDidFinishLoad(WebView* webView) {}
    // Errors of the URL domain: cancelled loads have NSURLErrorCancelled (-999).
    virtual void webViewDidFailLoadWithError(WebView* webView, const base::Error& error) {}
};

// The spinner shown over the page while it loads.
class WebLoadingIndicator : public base::Object {
public:
    void startAnimating();
    void stopAnimating();
    [[nodiscard]] bool isAnimating() const { return _animating; }
    void setColor(Color color);
    [[nodiscard]] Color color() const { return _color; }
    // Takes the spinner off the page for good.
    void removeFromSuperview();
    [[nodiscard]] bool isInPage() const { return _widget != nullptr; }

private:
    friend class WebView;
    void* _widget = nullptr;  // the engine's spinner, owned by the page window
    void* _css = nullptr;
    bool _animating = false;
    Color _color = Color::whiteColor();
};

class WebView : public View {
public:
    // Null when there is no display to show pages on.
    [[nodiscard]] static base::Ref<WebView> webViewWithFrame(Rect frame);
    ~WebView() override;

    void setDelegate(WebViewDelegate* delegate) { _delegate = delegate; }
    [[nodiscard]] WebViewDelegate* delegate() const { return _delegate; }

    void loadRequest(const base::URL& url);
    // baseURL is what relative addresses and the page's origin come from.
    void loadHTMLString(const std::string& html, const base::URL& baseURL = base::URL());
    void stopLoading();
    [[nodiscard]] bool isLoading() const;
    // The address of the page shown (empty before the first load).
    [[nodiscard]] base::URL currentURL() const;

    // The script's value as text: strings as they are, numbers and booleans as the script prints
    // them, "" for null, undefined, a thrown error or no answer within the time-out.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    void setScriptTimeout(double seconds) { _scriptTimeout = seconds; }

    // Scrolling off hides the page's scroll bars and keeps it where it is.
    void setScrollEnabled(bool enabled);
    [[nodiscard]] bool isScrollEnabled() const { return _scrollEnabled; }
    // Desktop scrolling never bounces; kept for the callers that set it.
    void setBounces(bool bounces) { _bounces = bounces; }
    [[nodiscard]] bool bounces() const { return _bounces; }
    // What shows where the page draws nothing.
    void setPageBackgroundColor(Color color);

    [[nodiscard]] WebLoadingIndicator* loadingIndicator() const { return _indicator.get(); }

    // Called when the person closes the page's window; the window stays until the owner removes the view.
    void setCloseHandler(std::function<void()> handler) { _closeHandler = std::move(handler); }
    // Closes the page's window as the person would.
    void performClose();
    // Whether the page's window is on screen (the view is in a window).
    [[nodiscard]] bool isPageShown() const;
    // Whether the page's window has the desktop's focus (the game's window then has lost it to the page).
    [[nodiscard]] bool isPageActive() const;
    // Raises the page's window and gives it the focus, as a click on it would.
    void focusPage();

    // Trusts `leaf` for `host` in every web view of the process (for private servers and tests).
    static bool allowCertificateForHost(const base::Certificate& leaf, const std::string& host);

    void didMoveToWindow() override;
    void setFrame(Rect frame) override;

    struct Engine;

private:
    friend struct WebViewSignals;
    WebView() = default;
    bool setUp(Rect frame);
    // Sizes the page's window for where the view is now.
    void fitPageWindow();
    void deliver(std::function<void(WebViewDelegate*)> call);

    std::unique_ptr<Engine> _engine;
    WebViewDelegate* _delegate = nullptr;
    base::Ref<WebLoadingIndicator> _indicator;
    std::function<void()> _closeHandler;
    double _scriptTimeout = 10;
    bool _scrollEnabled = true;
    bool _bounces = true;
};

}  // namespace host
