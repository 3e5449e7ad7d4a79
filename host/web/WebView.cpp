/*
 * Shows web pages in a GTK top-level window laid over the game window, driving a WebKitGTK view
 * and reporting to a delegate. Load calls go straight to the engine; its signals come back through
 * WebViewSignals, which updates the flags of the current load at once and queues the delegate's
 * call on the main run loop with deliver(). Script evaluation instead turns the engine's loop
 * until an answer or a time-out. Frame and window changes resize and zoom the page window. setUp()
 * must have made the engine state before the page methods are used, since they reach into it
 * unchecked.
 */
#include "host/web/WebView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

#include "base/net/URLError.h"
#include "base/text/Base64.h"
#include "base/text/Format.h"
#include "base/text/Log.h"
#include "base/thread/RunLoop.h"
#include "host/DeviceProfile.h"
#include "host/Window.h"
#include "host/web/detail/WebEngine.h"

namespace host {

using detail::WebEngine;

struct WebView::Engine {
    GtkWidget* window = nullptr;  // the page's top-level window; owns the widgets below
    WebKitWebView* view = nullptr;
    GtkWidget* spinner = nullptr;
    // Made on the first call that changes scrolling, then reused. The reference held here is given
    // back in the destructor, apart from any the content manager holds.
    WebKitUserStyleSheet* noScrolling = nullptr;
    bool loadFailed = false;   // the current load already reported its failure
    // Set by the TLS signal, which comes before the general failure signal of the same load, and
    // read there to choose the error code. Cleared when a load starts.
    bool tlsFailed = false;
};

namespace {

constexpr int kSpinnerSize = 37;

// An address the engine gives, null for none. The engine leaves some characters unescaped that
// addresses never hold as they are ('|' in a path, braces in a query): escaped, it reads the same.
std::optional<base::URL> urlFromEngine(const char* uri) {
    if (!uri) return std::nullopt;
    return base::URL::fromString(base::percentEscape(uri));
}

// Turns an engine error into a URL error. A TLS failure noted earlier wins over the error's own
// domain; otherwise the domain picks the table to search, since the same number means different
// things in different domains. Whatever no branch matches keeps the unknown code and carries the
// engine's message.
base::Error errorFromEngine(const GError* error, const char* uri, bool tlsFailed) {
    std::optional<base::URL> url = urlFromEngine(uri);
    std::int64_t code = base::NSURLErrorUnknown;
    if (tlsFailed) {
        code = base::NSURLErrorServerCertificateUntrusted;
    } else if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED: code = base::NSURLErrorCancelled; break;
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: code = base::NSURLErrorFileDoesNotExist; break;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: code = base::NSURLErrorUnsupportedURL; break;
            default: break;
        }
    } else if (error->domain == WEBKIT_POLICY_ERROR) {
        // A response the engine hands to a download (which the host refuses) ends the page's load
        // this way: the load was given up, not failed.
        if (error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) code = base::NSURLErrorCancelled;
    } else if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED: code = base::NSURLErrorCancelled; break;
            case G_IO_ERROR_CONNECTION_REFUSED: code = base::NSURLErrorCannotConnectToHost; break;
            case G_IO_ERROR_TIMED_OUT: code = base::NSURLErrorTimedOut; break;
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE: code = base::NSURLErrorCannotConnectToHost; break;
            default: break;
        }
    } else if (error->domain == G_TLS_ERROR) {
        // Only a bad certificate is reported as untrusted; other TLS errors, such as a failed
        // handshake, become a general failure of the secure connection.
        code = error->code == G_TLS_ERROR_BAD_CERTIFICATE ? base::NSURLErrorServerCertificateUntrusted
                                                          : base::NSURLErrorSecureConnectionFailed;
    } else if (error->domain == G_RESOLVER_ERROR) {
        code = base::NSURLErrorCannotFindHost;
    }
    // The engine's own words are kept when the code has no standard text of its own.
    std::string description = code == base::NSURLErrorUnknown ? std::string(error->message) : std::string();
    return base::makeURLError(code, url, description);
}

// Wraps the DER bytes as PEM text, the form GLib's certificate parser takes, with the base64
// broken into lines of 64 characters. For example, 750 bytes give 1000 characters: fifteen full
// lines and a last one of 40, which substr() cuts short by itself.
std::string certificatePEM(const base::Certificate& certificate) {
    base::Data der = certificate.DER();
    std::string body = base::base64Encode(std::span<const uint8_t>(der.data(), der.size()));
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    for (size_t i = 0; i < body.size(); i += 64) pem += body.substr(i, 64) + "\n";
    return pem + "-----END CERTIFICATE-----\n";
}

// Channels from 0 to 1 become whole numbers up to 255, rounded by adding a half before the cut:
// 0.5 gives 127.5 + 0.5, so 128. Alpha stays a fraction, as CSS expects.
std::string cssColor(Color c) {
    return base::checkedFormat("rgba(%d,%d,%d,%.3f)", int(c.red * 255 + 0.5f), int(c.green * 255 + 0.5f),
                               int(c.blue * 255 + 0.5f), double(c.alpha));
}

}  // namespace

// Signals of the engine. Each one hands its news to the main run loop, so that delegates never
// run inside a script evaluation's turning of the engine's loop.
struct WebViewSignals {
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        // FALSE leaves responses to the engine's default handling; only navigations and new
        // windows are put to the delegate.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* self = static_cast<WebView*>(data);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::optional<base::URL> url = urlFromEngine(uri ? uri : "");
        auto navigationType = static_cast<WebViewNavigationType>(webkit_navigation_action_get_navigation_type(action));
        bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        // The decision is made after this handler has returned, so it needs a reference of its own
        // until then. Returning TRUE below tells the engine that an answer will come, and the load
        // waits for it. The queued call must therefore use or ignore the decision on every path,
        // then drop the reference.
        g_object_ref(decision);
        self->deliver([self, decision, url, navigationType, newWindow](WebViewDelegate* delegate) {
            // An address that could not be read is refused without asking the delegate. With no
            // delegate, every readable address is allowed.
            bool allowed = url && (!delegate || delegate->webViewShouldStartLoadWithRequest(self, *url, navigationType));
            // Pages open no windows of their own: what would open one loads here instead.
            if (allowed && newWindow) {
                webkit_policy_decision_ignore(decision);
                self->loadRequest(*url);
            } else if (allowed) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            g_object_unref(decision);
        });
        return TRUE;
    }

    // The flags are cleared here and not in the queued call, because the failure signals read and
    // write them as they arrive. The engine also reports a load as finished after it has failed,
    // so loadFailed keeps the delegate from hearing of both an error and a success.
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            self->_engine->loadFailed = false;
            self->_engine->tlsFailed = false;
            self->deliver([self](WebViewDelegate* delegate) {
                if (delegate) delegate->webViewDidStartLoad(self);
            });
        } else if (event == WEBKIT_LOAD_FINISHED && !self->_engine->loadFailed) {
            self->deliver([self](WebViewDelegate* delegate) {
                if (delegate) delegate->webViewDidFinishLoad(self);
            });
        }
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        self->_engine->loadFailed = true;
        // The error is converted now, since the engine owns error and uri only for the length of
        // the signal; the queued call carries a copy of the result.
        base::Error failure = errorFromEngine(error, uri, self->_engine->tlsFailed);
        self->deliver([self, failure](WebViewDelegate* delegate) {
            if (delegate) delegate->webViewDidFailLoadWithError(self, failure);
        });
        return TRUE;  // no error page of the engine's own
    }

    static gboolean loadFailedWithTLSErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                            gpointer data) {
        // Only notes the cause. FALSE lets the engine go on to its general failure signal, where
        // loadFailed() reports the error once with the certificate code.
        static_cast<WebView*>(data)->_engine->tlsFailed = true;
        return FALSE;
    }

    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
        base::checkedLog("web view: the page's process ended (reason %d)", int(reason));
    }

    // Reached when the user closes the page window and through performClose(). TRUE stops GTK from
    // destroying the window, which the destructor still needs; without a close handler nothing
    // happens.
    static gboolean deleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        self->deliver([self](WebViewDelegate*) {
            if (self->_closeHandler) self->_closeHandler();
        });
        return TRUE;  // the owner decides what closing means
    }
};

// Null when the engine cannot start or the view cannot be set up. The engine comes first because
// setUp() builds the page in its shared context.
base::Ref<WebView> WebView::webViewWithFrame(Rect frame) {
    if (!WebEngine::start()) return nullptr;
    base::Ref<WebView> view = base::Ref<WebView>::adopt(new WebView);
    if (!view->setUp(frame)) return nullptr;
    return view;
}

bool WebView::setUp(Rect frame) {
    if (!initWithFrame(frame)) return false;
    _engine = std::make_unique<Engine>();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The new widget has a floating reference, which the overlay takes over below. The content
    // manager is held by the web view from here on, so the local reference to it can go.
    _engine->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebEngine::context(),
                                                 "user-content-manager", content, nullptr));
    g_object_unref(content);
    // Pages are drawn by the CPU: the page window sits over a GL window that may own the GPU.
    WebKitSettings* settings = webkit_web_view_get_settings(_engine->view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    _engine->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_modal(GTK_WINDOW(_engine->window), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(_engine->window), TRUE);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(_engine->view));
    _engine->spinner = gtk_spinner_new();
    gtk_widget_set_size_request(_engine->spinner, kSpinnerSize, kSpinnerSize);
    gtk_widget_set_halign(_engine->spinner, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(_engine->spinner, GTK_ALIGN_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), _engine->spinner);
    gtk_container_add(GTK_CONTAINER(_engine->window), overlay);
    // Shows the contents but not the top-level window, which stays hidden until didMoveToWindow().
    // The spinner is hidden again because it should be seen only while animating.
    gtk_widget_show_all(overlay);
    gtk_widget_hide(_engine->spinner);

    // The indicator borrows the spinner, which the page window owns, but its style provider is a
    // reference that the destructor must release.
    _indicator = base::make<WebLoadingIndicator>();
    _indicator->_widget = _engine->spinner;
    _indicator->_css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(_engine->spinner),
                                   GTK_STYLE_PROVIDER(_indicator->_css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // The handlers get an unretained pointer to this view, so the destructor has to disconnect
    // them from both the web view and the window.
    g_signal_connect(_engine->view, "decide-policy", G_CALLBACK(WebViewSignals::decidePolicy), this);
    g_signal_connect(_engine->view, "load-changed", G_CALLBACK(WebViewSignals::loadChanged), this);
    g_signal_connect(_engine->view, "load-failed", G_CALLBACK(WebViewSignals::loadFailed), this);
    g_signal_connect(_engine->view, "load-failed-with-tls-errors", G_CALLBACK(WebViewSignals::loadFailedWithTLSErrors),
                     this);
    g_signal_connect(_engine->view, "web-process-terminated", G_CALLBACK(WebViewSignals::processTerminated), this);
    g_signal_connect(_engine->window, "delete-event", G_CALLBACK(WebViewSignals::deleteEvent), this);
    // Repeated now that the engine exists: fitPageWindow() does nothing before that, so the page
    // window has had no size or zoom yet.
    setFrame(frame);
    // Taken last, after the only step that can fail. An engine state thus means a held pump, and
    // the destructor releases it exactly when there is one.
    WebEngine::retainPump();
    return true;
}

WebView::~WebView() {
    if (!_engine) return;
    // Others may still hold the indicator after the view is gone. With both pointers null its
    // methods only remember their values and touch no freed widget.
    _indicator->_widget = nullptr;
    g_object_unref(_indicator->_css);
    _indicator->_css = nullptr;
    // Must come before the load is stopped and the window destroyed: a signal sent by either would
    // reach deliver(), which would take a new reference to an object already being freed.
    g_signal_handlers_disconnect_by_data(_engine->view, this);
    g_signal_handlers_disconnect_by_data(_engine->window, this);
    webkit_web_view_stop_loading(_engine->view);
    if (_engine->noScrolling) webkit_user_style_sheet_unref(_engine->noScrolling);
    gtk_widget_destroy(_engine->window);
    WebEngine::releasePump();
}

// Queues a call for the main run loop. The reference in the closure keeps the view alive until the
// call has run, which is why the callers may capture a bare self. The delegate is read at that
// moment, not when the signal came, and may be null, so each call checks it before use.
void WebView::deliver(std::function<void(WebViewDelegate*)> call) {
    base::Ref<WebView> self(this);
    base::RunLoop::main()->perform([self, call = std::move(call)] { call(self->_delegate); });
}

void WebView::loadRequest(const base::URL& url) {
    webkit_web_view_load_uri(_engine->view, url.absoluteString().c_str());
}

// The engine reads the HTML as a C string, so it ends at the first zero byte. An invalid base
// address is passed as null, which leaves the page without one for its relative links.
void WebView::loadHTMLString(const std::string& html, const base::URL& baseURL) {
    webkit_web_view_load_html(_engine->view, html.c_str(),
                              baseURL.isValid() ? baseURL.absoluteString().c_str() : nullptr);
}

void WebView::stopLoading() { webkit_web_view_stop_loading(_engine->view); }

bool WebView::isLoading() const { return webkit_web_view_is_loading(_engine->view); }

base::URL WebView::currentURL() const {
    return urlFromEngine(webkit_web_view_get_uri(_engine->view)).value_or(base::URL());
}

// Makes an asynchronous evaluation look synchronous: it starts the script, then turns the engine's
// loop until the callback marks the answer done. Undefined, null, a script error and a time-out
// all give an empty string, so a caller cannot tell them apart.
std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    // The answer may come after the time-out, so what it writes to outlives this call.
    struct Answer {
        bool done = false;
        std::string text;
    };
    auto answer = std::make_shared<Answer>();
    webkit_web_view_evaluate_javascript(
        _engine->view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap-allocated pointer passed as user data, so it is freed when the
            // callback ends. It is a second share in the answer, which is what keeps the answer
            // alive if the caller has timed out.
            std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                    gchar* text = jsc_value_to_string(value);
                    (*answer)->text = text ? text : "";
                    g_free(text);
                }
                g_object_unref(value);
            }
            if (error) g_error_free(error);
            (*answer)->done = true;
        },
        new std::shared_ptr<Answer>(answer));
    // A time-out only ends the waiting; the script is not cancelled and may still finish later.
    if (!WebEngine::turnUntil([&] { return answer->done; }, _scriptTimeout)) {
        base::checkedLog("web view: a script had no answer within %.1f s", _scriptTimeout);
        return "";
    }
    return answer->text;
}

void WebView::setScrollEnabled(bool enabled) {
    // A repeated value stops here, so adding and removing the style sheet stay paired.
    if (enabled == _scrollEnabled) return;
    _scrollEnabled = enabled;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(_engine->view);
    if (!_engine->noScrolling) {
        _engine->noScrolling = webkit_user_style_sheet_new(
            "html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    }
    if (enabled) {
        webkit_user_content_manager_remove_style_sheet(content, _engine->noScrolling);
    } else {
        webkit_user_content_manager_add_style_sheet(content, _engine->noScrolling);
    }
}

void WebView::setPageBackgroundColor(Color color) {
    GdkRGBA rgba{color.red, color.green, color.blue, color.alpha};
    webkit_web_view_set_background_color(_engine->view, &rgba);
}

void WebView::performClose() { gtk_window_close(GTK_WINDOW(_engine->window)); }

bool WebView::isPageShown() const { return gtk_widget_get_visible(_engine->window); }

void WebView::focusPage() {
    // Presenting a hidden window would also show it, so only a page already on screen is brought
    // forward.
    if (isPageShown()) gtk_window_present(GTK_WINDOW(_engine->window));
}

bool WebView::isPageActive() const { return isPageShown() && gtk_window_is_active(GTK_WINDOW(_engine->window)); }

void WebView::didMoveToWindow() {
    View::didMoveToWindow();
    // Sized before it is shown, so that the page does not first appear with the measures of its
    // former place.
    fitPageWindow();
    if (window() && !isHidden()) {
        gtk_widget_show(_engine->window);
    } else {
        gtk_widget_hide(_engine->window);
    }
}

void WebView::setFrame(Rect frame) {
    View::setFrame(frame);
    fitPageWindow();
}

void WebView::fitPageWindow() {
    // Covers calls made while the base view is being initialised, before setUp() has created the
    // engine state.
    if (!_engine) return;
    // The page's window covers the game window (or takes the view's own size when it is in none). The game
    // window has the screen's pixels for each point (two on a retina screen): the page window has as many, and
    // the page is zoomed by as much, so that its CSS pixels are points, as the platform draws a page.
    const Size size = window() ? window()->bounds().size : bounds().size;
    // A view of 320 × 480 points at scale 2 gets a window of 640 × 960 and a zoom of 2, so the
    // page still lays out 320 CSS pixels wide. Scales below 1 count as 1, and each side is at
    // least 1 because GTK does not accept an empty window size.
    const double scale = std::max(1.0, double(DeviceProfile::current().scale));
    webkit_web_view_set_zoom_level(_engine->view, scale);
    gtk_window_resize(GTK_WINDOW(_engine->window), std::max(1, int(std::lround(size.width * scale))),
                      std::max(1, int(std::lround(size.height * scale))));
}

// Accepts this certificate for this host in the shared web context, so it holds for every view
// made in that context, not for one page. False when the engine cannot start or GLib cannot parse
// the certificate.
bool WebView::allowCertificateForHost(const base::Certificate& leaf, const std::string& host) {
    if (!WebEngine::start()) return false;
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(certificatePEM(leaf).c_str(), -1, &error);
    if (!certificate) {
        base::checkedLog("web view: unusable certificate: %s", error->message);
        g_error_free(error);
        return false;
    }
    webkit_web_context_allow_tls_certificate_for_host(WebEngine::context(), certificate, host.c_str());
    g_object_unref(certificate);
    return true;
}

// The state is remembered even when the widget is gone, so it follows the last call and not what
// is on screen.
void WebLoadingIndicator::startAnimating() {
    _animating = true;
    if (!_widget) return;
    gtk_widget_show(GTK_WIDGET(_widget));
    gtk_spinner_start(GTK_SPINNER(_widget));
}

void WebLoadingIndicator::stopAnimating() {
    _animating = false;
    if (!_widget) return;
    gtk_spinner_stop(GTK_SPINNER(_widget));
    gtk_widget_hide(GTK_WIDGET(_widget));
}

void WebLoadingIndicator::setColor(Color color) {
    _color = color;
    if (!_css) return;
    std::string css = "spinner { color: " + cssColor(color) + "; }";
    // Loading replaces all the provider held before, so colours set one after another do not pile
    // up as rules.
    gtk_css_provider_load_from_data(GTK_CSS_PROVIDER(_css), css.c_str(), -1, nullptr);
}

// Takes the spinner out for good: later calls to start or stop change only the remembered state.
// Stopping comes first because it still needs the widget. The style provider stays until the
// view's destructor releases it.
void WebLoadingIndicator::removeFromSuperview() {
    if (!_widget) return;
    stopAnimating();
    gtk_widget_destroy(GTK_WIDGET(_widget));
    _widget = nullptr;
}

}  // namespace host
