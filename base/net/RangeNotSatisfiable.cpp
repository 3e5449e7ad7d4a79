#include "base/net/RangeNotSatisfiable.h"

#include "base/net/EntityTag.h"
#include "base/net/detail/HTTPDate.h"

namespace base {

bool notSatisfiableAtTheEnd(const HTTPURLResponse& response, int64_t offset, const std::optional<std::string>& ifRange) {
    if (response.statusCode() != 416) return false;
    if (ifRange) {
        // If-Range compares entity tags strongly: a weak one never names the entity.
        if (isWeakEntityTag(*ifRange)) return false;
        const bool tag = ifRange->starts_with('"');
        const bool date = !tag && netdetail::parseHTTPDate(*ifRange);
        const auto current = response.valueForHTTPHeaderField(date ? "Last-Modified" : "ETag");
        if (current) {
            if (*current != *ifRange) return false;
        } else if (!tag && !date) {
            // Neither a tag nor a date (a server's tag without its quotes): only an ETag equal to it tells.
            return false;
        }
    }
    return response.contentRange().length == offset;
}

}  // namespace base
