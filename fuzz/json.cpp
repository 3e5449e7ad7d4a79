// JSON text: read; what is read is written back and reads back the same.
#include "base/value/JSONSerialization.h"
#include "fuzz/FuzzSupport.h"

// Input the reader refuses ends the run quietly; a value it accepts, even a bare fragment such as
// 12, must survive a round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using base::JSONSerialization;
    base::Error error;
    const base::Value value = JSONSerialization::JSONObjectWithData(fuzz::text(data, size),
                                                                    JSONSerialization::ReadingFragmentsAllowed, &error);
    // A null value alone is no failure, since the text "null" may give one; the error decides.
    if (error && !value.isNull()) fuzz::fail("a result and an error");
    if (error) return 0;
    const std::string written = JSONSerialization::dataWithJSONObject(value, JSONSerialization::WritingFragmentsAllowed, &error);
    if (error) fuzz::fail("what was read cannot be written");
    // Values are compared, not text, so spacing lost from "[1, 2]" does not matter.
    if (JSONSerialization::JSONObjectWithData(written, JSONSerialization::ReadingFragmentsAllowed) != value) {
        fuzz::fail("what was written reads back differently");
    }
    return 0;
}
