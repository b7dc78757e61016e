/*
 * Checks that an effect list runs its effects in ascending order key, keeping the order in which
 * they were added when keys are equal. Each effect is held only once, null is ignored, and removal
 * takes effect at the next run. Each tag effect appends its letter to a shared log when it runs,
 * so the log spells out the order of the run.
 */
#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "VideoEffectList.h"

namespace {

TEST(VideoEffectList, SortsByKeyKeepsAddOrderForEqualKeysAndHoldsEachOnce) {
    std::string log;
    TagEffect caption(1000, 'T', &log), skin(-10, 'S', &log), stretch(10, 'A', &log),
        pendant(10, 'G', &log), pip(500, 'P', &log);
    VideoEffectList list;
    // Stretch is added twice and null once. Neither the duplicate nor the null may add an entry.
    for (VideoEffect* e : {static_cast<VideoEffect*>(&caption), static_cast<VideoEffect*>(&skin),
                           static_cast<VideoEffect*>(&stretch), static_cast<VideoEffect*>(&pendant),
                           static_cast<VideoEffect*>(&pip), static_cast<VideoEffect*>(&stretch),
                           static_cast<VideoEffect*>(nullptr)})
        list.add(e);
    std::vector<std::uint8_t> frame(640 * 480 * 4);
    list.run(frame.data(), int(frame.size()), VideoSource::TypeCamera);
    // The keys are -10, 10, 10, 500 and 1000. A comes before G because both have key 10 and A was
    // added first.
    EXPECT_EQ(log, "SAGPT");
    EXPECT_EQ(caption.lastWidth, 640);
    EXPECT_EQ(caption.lastHeight, 480);

    log.clear();
    list.remove(&pendant);
    list.remove(&pendant);  // not held any more: nothing changes
    // After pendant's removal, the skin tag's S is also missing, because this run is for a media
    // file.
    list.run(frame.data(), int(frame.size()), VideoSource::TypeMediaFile);
    EXPECT_EQ(log, "APT") << "the camera-only effect skips media pictures";
}

}  // namespace
