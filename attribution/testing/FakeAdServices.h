// Advertising services for tests: no identifiers, and the search-ads client the test hands in.
#pragma once

#include <utility>

#include "attribution/TRLAdServices.h"

class FakeAdServices : public TRLAdServices {
public:
    explicit FakeAdServices(base::Ref<TRLAdClient> client) : _client(std::move(client)) {}
    base::Ref<TRLAdClient> sharedClient() const override { return _client; }

private:
    base::Ref<TRLAdClient> _client;
};
