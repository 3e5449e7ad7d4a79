// Authentication: credentials, protection spaces, challenges with their
// answers, and the process-wide credential storage. Any thread; credentials
// and challenges are shared through Ref.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/ServerTrust.h"
#include "base/net/URLResponse.h"

namespace base {

inline constexpr const char* URLAuthenticationMethodDefault = "URLAuthenticationMethodDefault";
inline constexpr const char* URLAuthenticationMethodHTTPBasic = "URLAuthenticationMethodHTTPBasic";
inline constexpr const char* URLAuthenticationMethodServerTrust = "URLAuthenticationMethodServerTrust";

enum class URLCredentialPersistence { None = 0, ForSession = 1, Permanent = 2 };

class URLCredential : public Object {
public:
    [[nodiscard]] static Ref<URLCredential> withUser(std::string user, std::string password,
                                                     URLCredentialPersistence persistence);
    // Accepts the server whose trust this is.
    [[nodiscard]] static Ref<URLCredential> forTrust(Ref<ServerTrust> trust);

    [[nodiscard]] const std::string& user() const { return _user; }
    [[nodiscard]] const std::string& password() const { return _password; }
    [[nodiscard]] URLCredentialPersistence persistence() const { return _persistence; }
    [[nodiscard]] const Ref<ServerTrust>& serverTrust() const { return _trust; }

    // Never shows the password.
    [[nodiscard]] std::string description() const override;

private:
    URLCredential() = default;
    std::string _user, _password;
    URLCredentialPersistence _persistence = URLCredentialPersistence::None;
    Ref<ServerTrust> _trust;
};

struct URLProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;  // "http", "https"
    std::string realm;
    std::string authenticationMethod;  // one of the URLAuthenticationMethod… names
    Ref<ServerTrust> serverTrust;       // for URLAuthenticationMethodServerTrust

    [[nodiscard]] auto key() const { return std::tie(host, port, protocol, realm, authenticationMethod); }
};

// How a challenge is answered.
enum class URLSessionAuthChallengeDisposition : int {
    UseCredential = 0,
    PerformDefaultHandling = 1,
    CancelAuthenticationChallenge = 2,
    RejectProtectionSpace = 3,
};

class URLAuthenticationChallenge : public Object {
public:
    using Reply = std::function<void(URLSessionAuthChallengeDisposition, Ref<URLCredential>)>;

    URLAuthenticationChallenge(URLProtectionSpace space, Ref<URLCredential> proposed, int previousFailureCount,
                               Ref<URLResponse> failureResponse, Reply reply);

    [[nodiscard]] const URLProtectionSpace& protectionSpace() const { return _space; }
    [[nodiscard]] const Ref<URLCredential>& proposedCredential() const { return _proposed; }
    [[nodiscard]] int previousFailureCount() const { return _failures; }
    [[nodiscard]] const Ref<URLResponse>& failureResponse() const { return _failureResponse; }

    // The sender's answers, for connection-style delegates. The first answer
    // counts; later ones are ignored. A challenge never answered is answered
    // with cancel when the last reference to it goes.
    void useCredential(Ref<URLCredential> credential);
    void continueWithoutCredential() { answer(URLSessionAuthChallengeDisposition::UseCredential, nullptr); }
    void cancel() { answer(URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr); }
    void performDefaultHandling() { answer(URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr); }
    void rejectProtectionSpaceAndContinue() { answer(URLSessionAuthChallengeDisposition::RejectProtectionSpace, nullptr); }
    // Session-style answer.
    void answer(URLSessionAuthChallengeDisposition disposition, Ref<URLCredential> credential);

    ~URLAuthenticationChallenge() override;

private:
    URLProtectionSpace _space;
    Ref<URLCredential> _proposed;
    int _failures;
    Ref<URLResponse> _failureResponse;
    mutable std::mutex _mutex;
    Reply _reply;  // Guarded by _mutex; cleared once answered.
};

// Credentials kept for the process, per protection space.
class URLCredentialStorage {
public:
    static URLCredentialStorage& shared();

    [[nodiscard]] Ref<URLCredential> defaultCredential(const URLProtectionSpace& space) const;
    // Stores credentials of session or permanent persistence (permanent ones
    // live only as long as the process here); others are ignored.
    void setDefaultCredential(Ref<URLCredential> credential, const URLProtectionSpace& space);
    void removeAll();

private:
    mutable std::mutex _mutex;
    using Key = std::tuple<std::string, int, std::string, std::string, std::string>;
    std::map<Key, Ref<URLCredential>> _credentials;  // Guarded by _mutex.
};

}  // namespace base
