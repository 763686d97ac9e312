// A volume with a header in every sector: the carver stops at its bound on
// finds instead of growing its lists and what it reports without end.
#include <gtest/gtest.h>

#include "core/Text.h"
#include "raw/myJpg.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

TEST(CarveBounds, EverySectorAHeaderStopsAtTheFindLimit) {
    struct Case {
        const char* label;
        bool withFooter;  // headers wait in the queue for a footer that never comes
    } cases[] = {{"header-only items", false}, {"headers waiting for a footer", true}};
    std::vector<std::uint8_t> volume(4 * 1048576, 0);
    for (std::size_t at = 0; at < volume.size(); at += 512) {
        volume[at] = 0x89;
        volume[at + 1] = 0x50;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::MemoryDisk reader(volume);
        test::RecordingReporter reporter;
        // Counts what a front end is told.
        struct Counting : CarveObserver {
            std::size_t finds = 0;
            void CategoriesSet(const std::vector<std::string>&) override {}
            void ItemFound(std::size_t, const std::string&, std::size_t, std::int64_t) override {
                ++finds;
            }
        } observer;
        SignatureDefinition d;
        d.extension = u"png";
        d.startSignature[0] = 0x89;
        d.startSignature[1] = 0x50;
        d.startSignatureLength = 2;
        if (c.withFooter) {
            d.endSignature[0] = 0x49;
            d.endSignature[1] = 0x45;
            d.endSignatureLength = 2;
        }
        d.approxFileSize = 1000;
        d.category = u"Images";
        myJpg engine;
        engine.AddDefinition(d);
        engine.reporter = &reporter;
        engine.observer = &observer;
        engine.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(volume.size()));
        engine.findLimit = 100;
        ASSERT_TRUE(engine.ScanVolume());
        EXPECT_TRUE(engine.FindLimitReached());
        EXPECT_EQ(engine.Items().size(), 100u);
        // The first finds are kept and the run still completes as usual.
        if (!c.withFooter) {
            EXPECT_EQ(engine.Items()[99].start, 99 * 512);
        }
        EXPECT_EQ(reporter.messages,
                  (std::vector<std::string>{
                      "Scanning processing done.Select save button to save the data.."}));
        EXPECT_EQ(observer.finds, 100u);

        // Under the bound nothing changes.
        myJpg again;
        again.AddDefinition(d);
        again.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(volume.size()));
        ASSERT_TRUE(again.ScanVolume());
        EXPECT_FALSE(again.FindLimitReached());
        EXPECT_EQ(again.Items().size(), volume.size() / 512);
    }
}

}  // namespace
}  // namespace tarnwick
