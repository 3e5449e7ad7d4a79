// A load that can be called off. Every handle a load returns is a base::Object adopting this.
#pragma once

class WIWebImageOperation {
public:
    virtual ~WIWebImageOperation() = default;
    // Any thread; a cancelled load delivers nothing more.
    virtual void cancel() = 0;
};
