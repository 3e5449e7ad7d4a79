/*
 * Checks the error value from its empty state to nesting, and the exception type alongside it. The
 * cases build errors with short made-up domains and compare codes, texts and equality. The nesting
 * test sends an error through a Value and back, which needs value() and fromValue() to agree on
 * the stored object. The last test throws for real, because the recorded stack and the dynamic
 * type matter only at the catching side.
 */
#include "base/value/Error.h"

#include <gtest/gtest.h>

#include "base/value/Exception.h"

namespace base {
namespace {

TEST(Error, EmptyMeansNoError) {
    Error none;
    EXPECT_FALSE(none);
    EXPECT_TRUE(Error("d", 1));
    // Must do nothing and not write through the null pointer.
    setError(nullptr, Error("d", 1));  // a caller that passes no out-parameter
    Error out;
    setError(&out, Error("d", 2));
    EXPECT_EQ(out.code(), 2);

    // Two separately built objects, so equality has to come from comparing the fields and not the
    // handles.
    EXPECT_EQ(Error::withDescription("d", 1, "x"), Error::withDescription("d", 1, "x"));
    EXPECT_NE(Error::withDescription("d", 1, "x"), Error::withDescription("d", 1, "y"));
    EXPECT_NE(Error("d", 1), Error("d", 2));
    EXPECT_NE(Error("d", 1), Error());
    EXPECT_EQ(Error(), Error());
}

TEST(Error, LocalizedDescriptionFallsBackToReasonThenDomainAndCode) {
    EXPECT_EQ(Error::withDescription("d", 1, "Disk full").localizedDescription(), "Disk full");
    // No description is given here, so the reason is appended to the general sentence.
    EXPECT_EQ(Error("d", 1, Value::dictionary({{std::string(NSLocalizedFailureReasonErrorKey), "No space left."}}))
                  .localizedDescription(),
              "The operation couldn\u2019t be completed. No space left.");
    EXPECT_EQ(Error("com.example", -1011).localizedDescription(),
              "The operation couldn\u2019t be completed. (com.example error -1011.)");
    // The number 5 under the description key is ignored, and with no reason either, the text ends
    // in domain and code.
    EXPECT_EQ(Error("d", 1, Value::dictionary({{std::string(NSLocalizedDescriptionKey), 5}})).localizedDescription(),
              "The operation couldn\u2019t be completed. (d error 1.)");
}

TEST(Error, NestsAnUnderlyingErrorInItsUserInfo) {
    const Error inner = Error::withDescription(std::string(NSURLErrorDomain), -1001, "timed out");
    const Error outer("outer", 7,
                      Value::dictionary({{std::string(NSUnderlyingErrorKey), inner.value()},
                                         {std::string(NSURLErrorFailingURLErrorKey), "https://example.com/x"}}));
    // The nested value holds inner's own storage, so this comparison succeeds on the shared
    // handle.
    EXPECT_EQ(outer.underlyingError(), inner);
    EXPECT_EQ(outer.underlyingError().code(), -1001);
    // inner has a user info but no underlying key, which must read as no error.
    EXPECT_FALSE(inner.underlyingError());
    EXPECT_EQ(outer.userInfo().stringForKey(NSURLErrorFailingURLErrorKey), "https://example.com/x");

    const std::string text = outer.description();
    EXPECT_NE(text.find("Error Domain=outer Code=7"), std::string::npos) << text;
    // The outer text prints its user info, and that prints the nested error in full.
    EXPECT_NE(text.find("Error Domain=NSURLErrorDomain Code=-1001 \"timed out\""), std::string::npos) << text;
    EXPECT_FALSE(Error::fromValue(Value("not an error")));
}

TEST(Exception, CarriesNameReasonAndStack) {
    try {
        Exception::raise("FlipX3D", "Grid size must be (1,1)");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "FlipX3D: Grid size must be (1,1)");
        // Caught as std::exception, so the cast proves that the thrown object kept its full type
        // and was not sliced.
        const auto* ours = dynamic_cast<const Exception*>(&e);
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(ours->name(), "FlipX3D");
        EXPECT_EQ(ours->reason(), "Grid size must be (1,1)");
        EXPECT_FALSE(ours->callStackReturnAddresses().empty());
    }
}

}  // namespace
}  // namespace base
