/*
 * Checks the reference-counting handles in mp against live GStreamer objects by reading their
 * reference counts directly. adopt takes over a reference as it is, sinking a floating one so the
 * count stays 1; ref adds one; moving leaves the count alone; and destroying a handle drops its
 * reference. removeFromBin is checked to stop and unparent a child, leaving the caller's handle as
 * its only owner. GStreamer is started once for the suite before any test runs.
 */
#include <gtest/gtest.h>

#include <utility>

#include "GstDevices.h"
#include "GstHandles.h"

namespace {

// The handles are checked by the reference counts of real elements and caps: a handle that
// takes one reference too many leaks a pipeline, one too few frees it under a running bin.
class GstHandlesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGstreamer()); }
};

TEST_F(GstHandlesTest, AdoptSinksANewElementAndKeepsItsOwnReferenceBesideABin) {
    // gst_element_factory_make returns a floating reference; after adopt the element is no longer
    // floating and the handle owns its single reference.
    mp::ElementPtr element = mp::adopt(gst_element_factory_make("identity", nullptr));
    ASSERT_TRUE(element);
    EXPECT_FALSE(g_object_is_floating(element.get()));
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element.get()), 1);

    mp::ElementPtr bin = mp::adopt(gst_bin_new(nullptr));
    ASSERT_TRUE(gst_bin_add(GST_BIN(bin.get()), element.get()));
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element.get()), 2) << "the bin adds its own";

    GstElement* raw = element.get();
    // Releasing the handle must leave exactly the bin's reference, so the element stays alive as
    // the bin's child.
    element.reset();
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(raw), 1) << "the bin's reference stays";
    EXPECT_EQ(GST_OBJECT_PARENT(raw), GST_OBJECT(bin.get()));
}

TEST_F(GstHandlesTest, AdoptTakesAFullReferenceAsItIs) {
    mp::ElementPtr pipeline = mp::adopt(gst_pipeline_new(nullptr));
    ASSERT_TRUE(pipeline);
    // gst_element_get_bus returns a full reference, which adopt must take over without adding one;
    // leaving the scope then drops it, one below |before|.
    GstBus* raw = gst_element_get_bus(pipeline.get());
    const int before = GST_OBJECT_REFCOUNT_VALUE(raw);
    {
        mp::BusPtr bus = mp::adopt(raw);
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(raw), before);
    }
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(raw), before - 1);
}

TEST_F(GstHandlesTest, RefTakesOneMoreAndMoveKeepsTheCount) {
    mp::ElementPtr owner = mp::adopt(gst_element_factory_make("identity", nullptr));
    ASSERT_TRUE(owner);
    GstElement* raw = owner.get();
    {
        // ref on a pointer owned elsewhere adds a reference: 1 becomes 2, and the count is back to
        // 1 once both scoped handles are gone.
        mp::ElementPtr borrowed = mp::ref(raw);
        EXPECT_EQ(borrowed.get(), raw);
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(raw), 2);
        // The move transfers the reference: the count stays 2 and |borrowed| becomes empty, so
        // only |moved| releases it.
        mp::ElementPtr moved = std::move(borrowed);
        EXPECT_FALSE(borrowed);
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(raw), 2);
    }
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(raw), 1);
}

TEST_F(GstHandlesTest, CapsFollowTheSameRules) {
    mp::CapsPtr caps = mp::adopt(gst_caps_from_string("video/x-raw"));
    ASSERT_TRUE(caps);
    EXPECT_EQ(GST_CAPS_REFCOUNT_VALUE(caps.get()), 1);
    {
        mp::CapsPtr shared = mp::ref(caps.get());
        EXPECT_EQ(GST_CAPS_REFCOUNT_VALUE(caps.get()), 2);
    }
    EXPECT_EQ(GST_CAPS_REFCOUNT_VALUE(caps.get()), 1);
}

TEST_F(GstHandlesTest, NullGivesAnEmptyHandle) {
    // Null input of each kind, including a gchar string, yields an empty handle.
    EXPECT_FALSE(mp::adopt(static_cast<GstElement*>(nullptr)));
    EXPECT_FALSE(mp::ref(static_cast<GstElement*>(nullptr)));
    EXPECT_FALSE(mp::ref(static_cast<GstCaps*>(nullptr)));
    EXPECT_FALSE(mp::adopt(static_cast<gchar*>(nullptr)));
}

TEST_F(GstHandlesTest, RemoveFromBinStopsTheChildAndLeavesTheCallersReference) {
    mp::ElementPtr pipeline = mp::adopt(gst_pipeline_new(nullptr));
    mp::ElementPtr source = mp::adopt(gst_element_factory_make("fakesrc", nullptr));
    mp::ElementPtr sink = mp::adopt(gst_element_factory_make("fakesink", nullptr));
    ASSERT_TRUE(pipeline && source && sink);
    gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), sink.get(), nullptr);
    ASSERT_TRUE(gst_element_link(source.get(), sink.get()));
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    // The change to PLAYING may complete asynchronously; waiting up to 5 seconds makes the source
    // a running child before it is removed.
    ASSERT_NE(gst_element_get_state(pipeline.get(), nullptr, nullptr, 5 * GST_SECOND),
              GST_STATE_CHANGE_FAILURE);

    EXPECT_TRUE(mp::removeFromBin(pipeline.get(), source.get()));
    EXPECT_EQ(GST_OBJECT_PARENT(source.get()), nullptr);
    EXPECT_EQ(GST_STATE(source.get()), GST_STATE_NULL);
    // Messages waiting on the bus name the source too; without them only the handle holds it.
    gst_bus_set_flushing(mp::adopt(gst_element_get_bus(pipeline.get())).get(), TRUE);
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(source.get()), 1);
    // A second removal fails because the source no longer has a parent; removing |sink| from a bin
    // that is not its parent fails too and leaves it in the pipeline.
    EXPECT_FALSE(mp::removeFromBin(pipeline.get(), source.get())) << "no longer a child";

    mp::ElementPtr other = mp::adopt(gst_bin_new(nullptr));
    EXPECT_FALSE(mp::removeFromBin(other.get(), sink.get())) << "a child of another bin";
    EXPECT_EQ(GST_OBJECT_PARENT(sink.get()), GST_OBJECT(pipeline.get()));
    // The pipeline is set to NULL before its handles release it, the state GStreamer expects of an
    // element being disposed.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

}  // namespace
