// The plug-in's part of the sample appearance pack: every label key its
// description and its code ask for is translated in each culture, and every
// image its description names is drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "testsupport/TestEnv.h"

namespace {

// Searches the pack and the plug-in's sources as plain text, without parsing XML or C++, gathers
// the names found into sets, and looks each one up among the strings or images.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    // Group 1 is what gets kept, so a pattern must capture its name there; repeats collapse.
    for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) found.insert((*m)[1]);
    return found;
}

TEST(LiveUpdatePack, KeysAreTranslatedAndImagesDrawn) {
    const std::filesystem::path source = TestSupport::SourceDir();
    const std::filesystem::path pack = source / "samples/appearance/standard";
    const std::string description = Slurp(pack / "liveupdate.xml");
    // Slurp gives an empty string for an unreadable file, which would leave no image to check.
    ASSERT_FALSE(description.empty());

    std::set<std::string> keys = Matches(description, std::regex(">(LB_[A-Z0-9_]+)<"));
    for (const auto& entry : std::filesystem::directory_iterator(source / "uiplugins/liveupdate/src")) {
        auto more = Matches(Slurp(entry.path()), std::regex("\"(LB_[A-Z0-9_]+)\""));
        keys.insert(more.begin(), more.end());
    }
    EXPECT_GT(keys.size(), 20u);
    for (const char* culture : {"strings.en", "strings.fr"}) {
        std::string strings;
        // Files are joined with nothing between, so one must end in a newline for the next one's
        // first key to count.
        for (const auto& entry : std::filesystem::directory_iterator(pack / culture)) strings += Slurp(entry.path());
        // The line start is matched without capturing, so group 1 stays the key: LB_OK "OK" gives
        // LB_OK.
        auto defined = Matches(strings, std::regex("(?:^|\\n)(LB_[A-Z0-9_]+) \""));
        for (const auto& key : keys) EXPECT_TRUE(defined.count(key)) << culture << " lacks " << key;
    }

    const std::filesystem::path graphics = std::filesystem::path(MD_SAMPLE_PACK_DIR) / "standard.ar/graphics";
    for (const auto& image : Matches(description, std::regex(">([A-Za-z0-9_]+\\.png)<")))
        EXPECT_TRUE(std::filesystem::exists(graphics / image)) << image;
}

}  // namespace
