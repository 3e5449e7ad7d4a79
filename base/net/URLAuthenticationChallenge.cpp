/*
 * Makes credentials, passes the answer to a challenge on to its reply callback, and keeps default
 * credentials in memory by protection space. The answering methods all go through answer(), which
 * takes the callback out under the mutex, so one reply is sent however many threads answer. A
 * challenge destroyed unanswered replies with cancel. The credential storage is a single shared
 * object with a mutex of its own.
 */
#include "base/net/URLAuthenticationChallenge.h"

namespace base {

Ref<URLCredential> URLCredential::withUser(std::string user, std::string password, URLCredentialPersistence persistence) {
    Ref<URLCredential> c = Ref<URLCredential>::adopt(new URLCredential());
    c->_user = std::move(user);
    c->_password = std::move(password);
    c->_persistence = persistence;
    return c;
}

Ref<URLCredential> URLCredential::forTrust(Ref<ServerTrust> trust) {
    Ref<URLCredential> c = Ref<URLCredential>::adopt(new URLCredential());
    c->_trust = std::move(trust);
    c->_persistence = URLCredentialPersistence::ForSession;
    return c;
}

std::string URLCredential::description() const {
    if (_trust) return "<URLCredential: server trust>";
    return "<URLCredential: user " + _user + ">";
}

URLAuthenticationChallenge::URLAuthenticationChallenge(URLProtectionSpace space, Ref<URLCredential> proposed,
                                                       int previousFailureCount, Ref<URLResponse> failureResponse,
                                                       Reply reply)
    : _space(std::move(space)),
      _proposed(std::move(proposed)),
      _failures(previousFailureCount),
      _failureResponse(std::move(failureResponse)),
      _reply(std::move(reply)) {}

URLAuthenticationChallenge::~URLAuthenticationChallenge() {
    // A forgotten challenge must not leave its load waiting for ever.
    if (_reply) _reply(URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
}

void URLAuthenticationChallenge::useCredential(Ref<URLCredential> credential) {
    answer(URLSessionAuthChallengeDisposition::UseCredential, std::move(credential));
}

void URLAuthenticationChallenge::answer(URLSessionAuthChallengeDisposition disposition, Ref<URLCredential> credential) {
    // The callback is moved to a local and called after the lock is released, so it may answer
    // this challenge again without deadlock.
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        reply = std::move(_reply);
        // A moved-from std::function is in an unspecified state; the explicit null is what later
        // answers and the destructor test for.
        _reply = nullptr;
    }
    if (reply) reply(disposition, std::move(credential));
}

URLCredentialStorage& URLCredentialStorage::shared() {
    // Not deleted at exit, so code running during static destruction can still use it.
    static URLCredentialStorage* storage = new URLCredentialStorage();
    return *storage;
}

Ref<URLCredential> URLCredentialStorage::defaultCredential(const URLProtectionSpace& space) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _credentials.find(space.key());
    return it == _credentials.end() ? nullptr : it->second;
}

void URLCredentialStorage::setDefaultCredential(Ref<URLCredential> credential, const URLProtectionSpace& space) {
    if (!credential || credential->persistence() == URLCredentialPersistence::None) return;
    std::lock_guard<std::mutex> lock(_mutex);
    // Replaces an earlier credential with an equal key; serverTrust is not part of the key.
    _credentials[space.key()] = std::move(credential);
}

void URLCredentialStorage::removeAll() {
    std::lock_guard<std::mutex> lock(_mutex);
    _credentials.clear();
}

}  // namespace base
