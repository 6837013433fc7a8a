/*
 * Checks the default pauses and step timeout, and that Sleep passes its duration to the
 * replaceable sleep function, which lets tests record pauses instead of waiting.
 */
#include <gtest/gtest.h>

#include <vector>

#include "transport/timing.h"

using joycon::transport::Timing;

TEST(Timing, DefaultsAndRecordedSleep) {
    Timing t;
    EXPECT_EQ(t.discoveryRetry.count(), 300);
    EXPECT_EQ(t.afterCommand.count(), 50);
    EXPECT_EQ(t.afterSetupFrames.count(), 500);
    EXPECT_EQ(t.pairingStepTimeout.count(), 1500);

    std::vector<long> slept;
    t.sleep = [&](Timing::Duration d) { slept.push_back(static_cast<long>(d.count())); };
    t.Sleep(t.discoveryRetry);
    EXPECT_EQ(slept, std::vector<long>{300});
}
