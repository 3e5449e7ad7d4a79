// A request serializer that makes no request and gives no reason: what a careless subclass may do.
#pragma once

#include "net/http/HNHTTPRequestSerializer.h"

namespace hntest {

class SilentSerializer : public HNHTTPRequestSerializer {
public:
    std::optional<base::URLRequest> requestBySerializingRequest(const base::URLRequest&, const base::Value&,
                                                                base::Error*) override {
        return std::nullopt;
    }
};

}  // namespace hntest
