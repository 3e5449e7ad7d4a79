/*
 * Feeds parsed JSON and hand-filled objects to the attribution type and checks how it is read,
 * printed, compared and archived. The common thread is that an absent field stays absent: it is
 * not turned into an empty string on the way in, through dictionary() or in a comparison.
 */
#include "attribution/TRLAttribution.h"

#include <gtest/gtest.h>

#include "base/value/JSONSerialization.h"

namespace {
base::Value json(std::string_view text) { return base::JSONSerialization::JSONObjectWithData(text); }
}  // namespace

TEST(TRLAttribution, ReadsReplyFieldsAndLeavesAbsentOnesOut) {
    EXPECT_FALSE(TRLAttribution::dataWithJsonDict(base::Value()));
    // A reply without the "attribution" key must give null, not an attribution with nothing in it.
    EXPECT_FALSE(TRLAttribution::dataWithJsonDict(json(R"({"x":1})")["attribution"]));

    auto onlyNetwork = TRLAttribution::dataWithJsonDict(json(R"({"network":"net"})"));
    ASSERT_TRUE(onlyNetwork);
    EXPECT_EQ(onlyNetwork->network, "net");
    EXPECT_FALSE(onlyNetwork->trackerName);
    EXPECT_EQ(onlyNetwork->dictionary(), base::Value::dictionary({{"network", "net"}}));

    auto full = TRLAttribution::dataWithJsonDict(json(
        R"({"tracker_token":"tt","tracker_name":"tn","network":"n","campaign":"c","adgroup":"a","creative":"cr","click_label":"cl"})"));
    EXPECT_EQ(full->description(), "tt:tt tn:tn net:n cam:c adg:a cre:cr cl:cl");
    EXPECT_EQ(full->dictionary()["click_label"].stringValue(), "cl");
    // The dictionary does not mirror the reply: "tracker_token" comes back as "trackerToken",
    // while "click_label" keeps its spelling.
    EXPECT_EQ(full->dictionary()["trackerToken"].stringValue(), "tt");
}

TEST(TRLAttribution, EqualityComparesEveryField) {
    auto a = base::make<TRLAttribution>();
    auto b = base::make<TRLAttribution>();
    EXPECT_TRUE(a->isEqual(b.get()));  // all absent
    EXPECT_FALSE(a->isEqualToAttribution(nullptr));
    a->clickLabel = "x";
    EXPECT_FALSE(a->isEqual(b.get()));
    b->clickLabel = "x";
    EXPECT_TRUE(a->isEqual(b.get()));
    b->clickLabel = "";
    EXPECT_FALSE(a->isEqual(b.get()));  // empty is not absent
}

TEST(TRLAttribution, ArchiveRoundTripKeepsEveryField) {
    auto a = base::make<TRLAttribution>();
    a->trackerToken = "t";
    a->campaign = "camp";
    a->clickLabel = "label";
    auto back = TRLAttribution::decode(a->encode());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(a.get()));
    // The class name in the archive is checked, so a foreign archive decodes to null.
    EXPECT_FALSE(TRLAttribution::decode(base::Value::dictionary({{"$class", "Other"}})));
}
