/*
 * Tests the filter description table and its byte checks. checkByteGroupMatches reads one group of
 * offset, count, mask and value strings against a temporary file, and checkByteRuleMatches needs
 * every group in a rule to match. FilterDescTable loads an XML list of entries into roles chosen
 * by their ftype attribute. guidFromString parses class ids only in the braced form.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FilterDescTable.h"

namespace {

// Deleter so the temporary file is closed when its unique_ptr goes away.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A temporary file holding |bytes|, open for reading.
std::unique_ptr<std::FILE, FileCloser> fileWith(const std::vector<unsigned char>& bytes) {
    // The bytes are written and the file rewound, so checks read from byte 0.
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return std::unique_ptr<std::FILE, FileCloser>(f);
}

// The group is built from four strings in order: offset, count, mask and value, with an empty mask
// meaning none.
struct CheckCase {
    const char* name;
    std::vector<unsigned char> file;
    CheckByteGroup group;
    bool matches;
};

class CheckByteTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckByteTest, ComparesExactlyCountBytes) {
    const CheckCase& c = GetParam();
    auto file = fileWith(c.file);
    EXPECT_EQ(checkByteGroupMatches(c.group, file.get()), c.matches) << c.name;
}

const std::vector<unsigned char> kMatroska = {0x1A, 0x45, 0xDF, 0xA3, 0x01, 0x00};
const std::vector<unsigned char> kMpegAudio = {0xFF, 0xF3, 0x44, 0x00};
const std::vector<unsigned char> kTail = {0x00, 0x11, 0x22, 0x33, 0x54, 0x41, 0x47};

// Worked cases. With mask FFF0, the bytes FF F3 become FF F0 and match; unmasked, F3 differs.
// Offset -3 in a 7-byte file starts at byte 4. Offset 5 with count 4 in 6 bytes runs past the end.
// A one-byte mask F0 turns FF into F0, and the second byte F3 is compared unmasked.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckByteTest,
    ::testing::Values(
        CheckCase{"1A45 at the start", kMatroska, {"0", "2", "", "1A45"}, true},
        CheckCase{"lower-case digits", kMatroska, {"0", "2", "", "1a45"}, true},
        CheckCase{"other value", kMatroska, {"0", "2", "", "1A46"}, false},
        CheckCase{"FFF0 mask on FF F3", kMpegAudio, {"0", "2", "FFF0", "FFF0"}, true},
        CheckCase{"no mask on FF F3", kMpegAudio, {"0", "2", "", "FFF0"}, false},
        CheckCase{"offset into the file", kMatroska, {"2", "2", "", "DFA3"}, true},
        CheckCase{"negative offset from the end", kTail, {"-3", "3", "", "544147"}, true},
        CheckCase{"negative offset before the start", kTail, {"-30", "3", "", "544147"}, false},
        CheckCase{"beyond the end", kMatroska, {"5", "4", "", "00000000"}, false},
        CheckCase{"count 0", kMatroska, {"0", "0", "", "1A"}, false},
        CheckCase{"huge count", kMatroska, {"0", "99999999999", "", "1A45"}, false},
        CheckCase{"empty value", kMatroska, {"0", "2", "", ""}, false},
        CheckCase{"odd digits in value", kMatroska, {"0", "2", "", "1A4"}, false},
        CheckCase{"odd digits in mask", kMatroska, {"0", "2", "FFF", "1A45"}, false},
        CheckCase{"non-hex digit", kMatroska, {"0", "2", "", "1G45"}, false},
        CheckCase{"value longer than count compares count bytes",
                  kMatroska,
                  {"0", "2", "", "1A45FFFF"},
                  true},
        CheckCase{"value shorter than count", kMatroska, {"0", "4", "", "1A45"}, false},
        CheckCase{"mask shorter than count masks its bytes only",
                  kMpegAudio,
                  {"0", "2", "F0", "F0F3"},
                  true},
        CheckCase{"mask longer than count", kMpegAudio, {"0", "1", "F0F0F0", "F0"}, true},
        CheckCase{"offset not a number", kMatroska, {"x", "2", "", "1A45"}, false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) {
        // gtest accepts only letters, digits and underscores in test names, so every other
        // character becomes '_'.
        std::string name;
        for (const char* p = info.param.name; *p != '\0'; ++p) {
            // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// A RIFF-style header of 12 bytes with groups at offsets 0 and 8. Changing only the second group's
// value makes the rule fail, so all groups count.
TEST(CheckByteRule, AllGroupsOfARuleMustMatchAndAnEmptyRuleNeverDoes) {
    auto file = fileWith({0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x41, 0x56, 0x49, 0x20});
    EXPECT_TRUE(
        checkByteRuleMatches({{"0", "4", "", "52494646"}, {"8", "4", "", "41564920"}}, file.get()));
    EXPECT_FALSE(
        checkByteRuleMatches({{"0", "4", "", "52494646"}, {"8", "4", "", "57415645"}}, file.get()));
    EXPECT_FALSE(checkByteRuleMatches({}, file.get()));
}

// A well-formed braced class id shared by every entry that should be kept.
constexpr const char* kGuidA = "{8B3E6A10-7C21-4F5A-9D01-5E4A3C2B1A01}";

// Entries a and b (ftype 1) become file sources, and c (ftype 3) a video decoder. d has no ftype
// and e an empty one, and neither shows up in the roles checked here.
TEST(FilterDescTable, ReadsDescriptionsInDocumentOrderWhateverTheirPriority) {
    FilterDescTable table;
    table.LoadText(std::string("<?xml version=\"1.0\"?><other/><list>"
                               "<a ftype=\"1\" location=\"x.so\" priority=\"99\" name=\"First\">"
                               "<clsid>") +
                   kGuidA +
                   "</clsid><checkbyte>0,2,,1A45</checkbyte>"
                   "<checkbyte>0,1,,FF,4,1,,00,9</checkbyte><checkbyte>1,2</checkbyte></a>"
                   "<b ftype=\"1\" priority=\"1\" name=\"Second\"><clsid>" +
                   kGuidA +
                   "</clsid></b>"
                   "<c ftype=\"3\" location=\"y.so\"><clsid>not a guid</clsid>"
                   "<mediatype>{73646976-0000-0010-8000-00AA00389B71},"
                   "{34363248-0000-0010-8000-00AA00389B71}</mediatype>"
                   "<mediatype>one,two,three</mediatype></c>"
                   "<d location=\"no-ftype.so\"><clsid>" +
                   kGuidA +
                   "</clsid></d>"
                   "<e ftype=\"\"><clsid>" +
                   kGuidA +
                   "</clsid></e>"
                   "<f ftype=\"4\" name=\"no clsid\"/>"
                   "</list>");
    // Sources keep document order, so First (priority 99) stays ahead of Second (priority 1).
    const auto& sources = table.role(kRoleFileSource);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, L"First");
    EXPECT_EQ(sources[0].priority, 99);
    EXPECT_EQ(sources[0].location, L"x.so");
    EXPECT_EQ(sources[0].clsid.data1, 0x8B3E6A10u);
    EXPECT_EQ(sources[0].clsid.data4[7], 0x01);
    // "0,1,,FF,4,1,,00,9" holds two full four-part groups, and the trailing "9" is dropped. "1,2"
    // has too few parts and yields an empty rule.
    ASSERT_EQ(sources[0].rules.size(), 3u);
    EXPECT_EQ(sources[0].rules[0].size(), 1u);
    EXPECT_EQ(sources[0].rules[1].size(), 2u) << "leftover parts are dropped";
    EXPECT_TRUE(sources[0].rules[2].empty()) << "fewer than four parts give an empty rule";
    EXPECT_EQ(sources[1].name, L"Second");
    EXPECT_EQ(sources[1].priority, 1);
    EXPECT_TRUE(sources[1].location.empty());

    const auto& video = table.role(kRoleVideoDecoder);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].priority, 0) << "a missing priority reads as 0";
    EXPECT_TRUE(video[0].name.empty());
    EXPECT_EQ(video[0].clsid, MPGuid{}) << "a malformed class id stays zero";
    // Only one of c's two mediatype entries is kept; the first one's major type is video.
    ASSERT_EQ(video[0].mediaTypes.size(), 1u);
    EXPECT_EQ(video[0].mediaTypes[0].major, kMediaTypeVideo);
    EXPECT_TRUE(table.role(kRoleAudioDecoder).empty());
}

// Each load replaces the table. A truncated document, a missing file, or a document without a list
// leaves it empty, even right after a good load.
TEST(FilterDescTable, MalformedOrMissingFilesLeaveTheTableEmpty) {
    FilterDescTable table;
    table.LoadText(std::string("<list><a ftype=\"1\"><clsid>") + kGuidA + "</clsid></a></list>");
    EXPECT_FALSE(table.empty());
    table.LoadText("<list><a ftype=\"1\"><clsid>");
    EXPECT_TRUE(table.empty());
    table.LoadText(std::string("<list><a ftype=\"1\"><clsid>") + kGuidA + "</clsid></a></list>");
    table.Load("/nonexistent/filters.xml");
    EXPECT_TRUE(table.empty());
    table.LoadText("<nolist/>");
    EXPECT_TRUE(table.empty());
}

// Rejected forms: no braces, one digit short, a non-hex digit, a misplaced hyphen, and the empty
// string.
TEST(FilterDescTable, ParsesClassIdsOnlyInTheRegistryForm) {
    MPGuid g{};
    EXPECT_TRUE(guidFromString("{1643E180-90F5-11CE-97D5-00AA0055595A}", &g));
    EXPECT_EQ(g.data1, 0x1643E180u);
    EXPECT_EQ(g.data2, 0x90F5);
    EXPECT_EQ(g.data3, 0x11CE);
    EXPECT_EQ(g.data4[0], 0x97);
    EXPECT_EQ(g.data4[7], 0x5A);
    for (const char* bad :
         {"1643E180-90F5-11CE-97D5-00AA0055595A", "{1643E180-90F5-11CE-97D5-00AA0055595}",
          "{1643E180-90F5-11CE-97D5-00AA0055595G}", "{1643E18090F5-11CE-97D5-00AA0055595AA}", ""}) {
        EXPECT_FALSE(guidFromString(bad, &g)) << bad;
        // A failed parse resets the output to zero, even after an earlier success filled it.
        EXPECT_EQ(g, MPGuid{});
    }
}

}  // namespace
