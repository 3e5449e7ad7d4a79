// Uploads crash report files for the crash kit through a URL session, labelling each task with the file's path
// under the crash data root so that duplicates are skipped, retries restart the same file and finished uploads
// name their file. A file has one upload at a time, from its start until its end is reported (a sent one is removed
// by then): a second start meanwhile sends nothing. It is locked (FolderLock) for that time too: one another copy of
// the game sharing the tree is sending is left to it, so the collector gets it once.
// Any thread; session callbacks, checks and retries run on the crash kit's work queue.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/fs/FolderLock.h"
#include "base/net/URLRequest.h"
#include "base/net/URLSession.h"
#include "base/net/URLSessionDelegate.h"
#include "base/thread/OperationQueue.h"
#include "base/value/Error.h"

class LOMCertificatePinner;
class TRMNetworkClient;

inline constexpr const char* TRMNetworkErrorDomain = "TRMNetworkError";

// Implemented by the crash reporting controller, which owns the client. The session keeps the client (and its
// uploads) going after the controller has gone, so a delegate that is an Object is held weakly.
class TRMNetworkClientDelegate {
public:
    virtual ~TRMNetworkClientDelegate() = default;
    [[nodiscard]] virtual bool networkClientCanUseBackgroundSessions(TRMNetworkClient* client) = 0;
    // One call per finished upload, on the work queue; no error means the server accepted the file.
    virtual void networkClientDidFinishUploadWithPath(TRMNetworkClient* client, const std::filesystem::path& path,
                                                      const base::Error& error) = 0;
};

class TRMNetworkClient : public base::Object, public base::URLSessionDelegate {
public:
    static constexpr const char* kBackgroundSessionIdentifier = "com.tremor.ios.crash.background-session";
    // How many times one upload is started again when the server asks for another attempt; then its failure is
    // reported (the reporting controller tries again much later).
    static constexpr unsigned kMaximumRestarts = 10;

    // The delegate is held weakly when it is an Object, else borrowed. `rootPath` is the crash data root that labels
    // are relative to.
    TRMNetworkClient(base::Ref<base::OperationQueue> queue, std::filesystem::path rootPath,
                     TRMNetworkClientDelegate* delegate);
    ~TRMNetworkClient() override;

    [[nodiscard]] static base::Ref<LOMCertificatePinner> pinner();
    [[nodiscard]] bool supportsBackgroundRequests() const;
    // Made on first use; null when no session can be made (logged).
    [[nodiscard]] base::URLSession* session();
    // Ends the session and its tasks; the client makes no new ones.
    void invalidate();

    void attemptToReconnectBackgroundSession(std::function<void()> completion);
    // `request` carries URL, method and headers; the body is the file. Skipped while an upload of the file is under
    // way; not immediately, also when the session has a task for it.
    void startUploadRequest(const base::URLRequest& request, const std::filesystem::path& filePath, bool immediately);

    // The path under the root ("" for a file outside it), and back (empty for a label that leaves the root).
    [[nodiscard]] std::string relativeTaskPathForAbsolutePath(const std::filesystem::path& path) const;
    [[nodiscard]] std::filesystem::path absolutePathForRelativeTaskPath(const std::string& label) const;
    [[nodiscard]] const std::filesystem::path& rootPath() const { return _rootPath; }

    void setBackgroundCompletionHandler(std::function<void()> handler);

    // Session delegate.
    void URLSessionTaskDidCompleteWithError(base::URLSession* session, base::URLSessionTask* task,
                                            const base::Error& error) override;
    void URLSessionDidReceiveChallengeCompletionHandler(base::URLSession* session,
                                                        base::URLAuthenticationChallenge* challenge,
                                                        ChallengeHandler handler) override;
    void URLSessionDidBecomeInvalidWithError(base::URLSession* session, const base::Error& error) override;
    void URLSessionDidFinishEventsForBackgroundURLSession(base::URLSession* session) override;

private:
    void startImmediateUploadRequest(const base::URLRequest& request, const std::filesystem::path& filePath);
    // Sends the file as the request's body through a session of its own and blocks until the answer.
    void sendAndWait(const base::URLRequest& request, const std::filesystem::path& filePath,
                     base::Ref<base::URLResponse>* response, base::Error* error);
    void startNewUploadRequest(const base::URLRequest& request, const std::filesystem::path& filePath);
    void checkForExistingTaskMatchingDescription(const std::string& label, std::function<void(bool)> completion);
    void restartTask(base::URLSessionTask* task);
    // Marks the file's upload as under way; false when one already is.
    bool claimUpload(const std::filesystem::path& path);
    // Counts a restart of the file's upload; false once it has had kMaximumRestarts.
    bool takeRestart(const std::filesystem::path& path);
    // Takes the file's lock for the upload; false when another copy of the game sharing the tree holds it (or sent
    // and removed the file meanwhile). An unreadable file needs none: its upload only reports it.
    bool holdWhileSending(const std::filesystem::path& path);
    // Every end of an upload, and a start that sends nothing: the upload's mark, lock and count of restarts go.
    void letGo(const std::filesystem::path& path);
    // Tells the delegate, then lets go of the file.
    void report(const std::filesystem::path& path, const base::Error& error);

    const base::Ref<base::OperationQueue> _operationQueue;
    const std::filesystem::path _rootPath;
    TRMNetworkClientDelegate* const _delegate;
    const base::Weak<base::Object> _delegateObject;  // the delegate as an Object, when it is one
    const bool _canUseBackgroundSession;
    const base::Ref<LOMCertificatePinner> _certPinner;
    std::mutex _mutex;
    base::Ref<base::URLSession> _session;              // Guarded by _mutex
    bool _invalidated = false;                          // Guarded by _mutex
    std::function<void()> _backgroundCompletionHandler;  // Guarded by _mutex
    // The session lists a task only from when it is made until its end is handled, and a blocking upload none:
    // a start beside them would send the file again, or report it unreadable once the sent file went.
    struct Upload {
        std::optional<base::FolderLock> lock;  // none before the start's checks, nor for an unreadable file
        unsigned restarts = 0;
    };
    std::map<std::filesystem::path, Upload> _uploads;  // Guarded by _mutex: by file, the uploads under way
};
