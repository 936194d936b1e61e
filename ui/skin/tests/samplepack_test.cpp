// The shipped appearance pack, as the build installs it in both forms.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../src/StringsLine.h"
#include "PackFixture.h"
#include "skinui/Appearance.h"
#include "skinui/XMLLoader.h"
#include "skinui/xmlparser.h"
#include "testsupport/AppGlobals.h"
#include "toolkit/UTF8.h"

namespace {

using W = TString<wchar_t>;
// The singleton is fetched at each call instead of being kept in a variable here. The pointer is
// dereferenced unchecked, so an instance must exist by the time a test calls this.
UIKit::Appearance& PackApp() { return *UIKit::Appearance::GetInstance(); }

// Keys the code asks for, by deliverable. Keys written as literals in the
// sources under ui/, apps/ and uiplugins/ are found by the scan below as they land.
const char* const kCodeKeys[] = {
    // skinui
    "LB_LANG_ENGLISH", "LB_LANG_FRENCH", "LB_MONTH_F1", "LB_MONTH_F2", "LB_MONTH_F3", "LB_MONTH_F4", "LB_MONTH_F5",
    "LB_MONTH_F6", "LB_MONTH_F7", "LB_MONTH_F8", "LB_MONTH_F9", "LB_MONTH_F10", "LB_MONTH_F11", "LB_MONTH_F12",
    "LB_SPEED_B", "LB_SPEED_KB", "LB_SPEED_MB", "LB_SPEED_GB", "LB_VOLUME_B", "LB_VOLUME_KB", "LB_VOLUME_MB",
    "LB_VOLUME_GB",
    // common-ui
    "LB_ABOUT", "LB_CODE_TITLE", "LB_DEVICEUNLOCK_FAILED", "LB_ENTER_CODE", "LB_ICONNECT_PROFILE_EDIT_ADVANCED",
    "LB_IMEI", "LB_INVALID_CODE", "LB_MANUAL_OPERATOR", "LB_NETWORK_TYPE_2G", "LB_NETWORK_TYPE_2G_LONG",
    "LB_NETWORK_TYPE_3G", "LB_NETWORK_TYPE_3G_LONG", "LB_NETWORK_TYPE_AUTO", "LB_NETWORK_TYPE_AUTO_LONG",
    "LB_PH_CORPPIN", "LB_PH_CORPPUK", "LB_PH_FSIMPIN", "LB_PH_FSIMPPUK", "LB_PH_NETPIN", "LB_PH_NETPUK",
    "LB_PH_NET_SUBPIN", "LB_PH_NET_SUBPUK", "LB_PH_SIMPIN", "LB_PH_SPPIN", "LB_PH_SPPUK", "LB_PINCODE_LASTRETRY",
    "LB_PINCODE_RETRIESCOUNTS", "LB_PIN_CHANGE_ERROR", "LB_PIN_CHANGE_TITLE", "LB_PIN_REQUEST_ERROR",
    "LB_SETTINGS_CONTAINER_SIM", "LB_SETTINGS_LANGUAGES", "LB_SETTINGS_RESTART", "LB_SIMINITBLOCKEDERROR_MESSAGE",
    "LB_SIMINITERROR_MESSAGE", "LB_SIMPIN", "LB_SIMPIN2", "LB_SIMPUK", "LB_SIMPUK2", "LB_SIM_NOT_SUPPORTED",
    // connect-ui
    "LB_AUTOCONNECT", "LB_AUTOCONNECTINROAMING", "LB_AUTOCONNECTINROAMING_LABEL", "LB_CONNECT_AUTHENT",
    "LB_CONNECT_CONNECTED", "LB_CONNECT_DIALING", "LB_CONNECT_DISCONNECTED", "LB_CONNECT_DISCONNECTING",
    "LB_CONNECT_INIT", "LB_CONNECT_INIT_MODEM", "LB_DELETE_PROFILE_LABEL", "LB_DELETE_TITLE", "LB_ICONNECT_CONNECT",
    "LB_ICONNECT_ERROR", "LB_ICONNECT_ERROR_ADMIN", "LB_ICONNECT_ERROR_AUTHENT", "LB_ICONNECT_ERROR_DIAL",
    "LB_ICONNECT_ERROR_EXPLANATION", "LB_ICONNECT_ERROR_INITMODEM", "LB_ICONNECT_FAVORITES_LIST",
    "LB_ICONNECT_NEEDADMIN", "LB_ICONNECT_NOMOBILE", "LB_ICONNECT_NOT_SUPPORTED", "LB_ICONNECT_PROFILE_EDIT_APN",
    "LB_ICONNECT_PROFILE_EDIT_NEWNAME", "LB_ICONNECT_TITLE", "LB_ICONNECT_UAC_WARNING", "LB_MINUTES", "LB_NO_SERVICE",
    "LB_SETTINGS_STATISTICS", "LB_SMS_ERROR_WARNING", "LB_STATISTICS_ON_WARNING_TEXT", "LB_NEW",
    // sms-ui
    "LB_EMPTY", "LB_INCOMPLETE", "LB_SMS_ACK_MESSAGE1", "LB_SMS_ACK_MESSAGE2", "LB_SMS_DELETE_ONE_MESSAGE",
    "LB_SMS_DELETE_SMS_BY_CONTACT", "LB_SMS_EDIT_CHAR", "LB_SMS_EDIT_CHARS", "LB_SMS_EDIT_SMS", "LB_SMS_EDIT_SMSS",
    "LB_SMS_ME", "LB_SMS_MEMORY_FULL", "LB_SMS_SENDING_SMS", "LB_SMS_SEND_ERROR_DESC", "LB_SMS_TITLE",
    // contacts-ui
    "LB_ICONTACT_DELETE_DESC", "LB_ICONTACT_DELETE_TITLE", "LB_ICONTACT_ERROR", "LB_ICONTACT_ERROR_INIT",
    "LB_ICONTACT_ERROR_MEMORYFULL", "LB_ICONTACT_ERROR_TITLE", "LB_ICONTACT_GETCONTACT", "LB_ICONTACT_NOADAPTER",
    "LB_ADD_CONTACT", "LB_ICONTACT_EDIT_TITLE",
    // update-ui
    "LB_LIVEUPDATE_CONFIG_ERROR", "LB_LIVEUPDATE_DOWNLOAD_ABORTED", "LB_LIVEUPDATE_DOWNLOAD_COMPLETED",
    "LB_LIVEUPDATE_DOWNLOAD_ERROR", "LB_LIVEUPDATE_DOWNLOAD_INFO", "LB_LIVEUPDATE_DOWNLOAD_PAUSED",
    "LB_LIVEUPDATE_INFO_NO_UPDATE", "LB_LIVEUPDATE_NEW_UPDATE_AVAILABLE", "LB_LIVEUPDATE_TITLE",
    "LB_SETTINGS_LIVEUPDATE",
    // firmware-ui
    "LB_FIRMWARE_ERROR", "LB_FIRMWARE_ERROR_AT", "LB_FIRMWARE_ERROR_CONNECTION", "LB_FIRMWARE_ERROR_DEVICENOTFOUND",
    "LB_FIRMWARE_ERROR_DOWNLOAD", "LB_FIRMWARE_ERROR_FILENOTFOUND", "LB_FIRMWARE_FINISH", "LB_FIRMWARE_NEWFIRM",
    "LB_FIRMWARE_NOFIRM", "LB_FIRMWARE_NOUNPLUG", "LB_FIRMWARE_PROGRESS_DOWNLOAD", "LB_FIRMWARE_PROGRESS_FINALIZE",
    "LB_FIRMWARE_PROGRESS_FLASH", "LB_FIRMWARE_PROGRESS_INIT", "LB_FIRMWARE_RUNNING", "LB_FIRMWARE_SEARCH",
    "LB_FIRMWARE_TITLE", "LB_SEARCH_DEVICE",
    // unlock-ui
    "LB_DEVICEUNLOCK_NO_LOCK_FOUND", "LB_DEVICEUNLOCK_PART", "LB_DEVICEUNLOCK_TITLE"};

// Elements whose text is a label key, and those whose text is a graphic.
const std::set<std::string> kLabelElements = {"label", "tooltip", "title", "description"};
// Names in this set and in the label set must be written in lower case: Collect lowers an
// element's name before it looks it up, so an entry with a capital letter would match nothing.
const std::set<std::string> kImageElements = {"enabled", "disabled", "over", "pressed", "selected", "backgroundimage",
                                              "images", "animatedimages", "progressimage", "foregroundimage",
                                              "thumb", "icon", "icondisabled"};

// The cast to unsigned char matters where char is signed: tolower is undefined for negative values
// other than EOF, which a byte above 127 would otherwise become.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Walks the tree depth first and adds to both sets, so one pair of sets can gather several
// documents and repeats collapse. Only children are examined: the name and text of the node passed
// in first are not looked at.
void Collect(XML_NODE* node, std::set<std::string>& keys, std::set<std::string>& images) {
    for (uint32_t i = 0; i < node_get_child_count(node); ++i) {
        XML_NODE* c = node_get_child_at(node, i);
        const std::string name = Lower(node_name(c));
        const char* value = node_value(c);
        // Calling rfind with position 0 tests for a prefix without searching the rest. "LB_TITLE"
        // is taken as a key, while "See LB_TITLE" or a plain caption is left out, since it is not
        // looked up as a translation.
        if (value && kLabelElements.count(name) && std::string(value).rfind("LB_", 0) == 0) keys.insert(value);
        // Unlike labels, graphics have no prefix to tell them by, so whatever non-empty text such
        // an element holds counts as an image name.
        if (value && *value && kImageElements.count(name)) images.insert(value);
        Collect(c, keys, images);
    }
}

// "LB_..." literals in the product's sources (tests excluded).
std::set<std::string> KeysInSources() {
    std::set<std::string> keys;
    // The quotes are part of the match and group 1 is the key without them, so L"LB_IMEI" yields
    // LB_IMEI as well. The whole literal must fit: one with a lower-case letter or a space is
    // passed over, while a literal holding just the start of a key, such as "LB_MONTH_F", would be
    // demanded as a key itself.
    const std::regex literal("\"(LB_[A-Z0-9_]+)\"");
    for (const char* dir : {"ui", "apps", "uiplugins"}) {
        std::filesystem::path root = std::filesystem::path(TestSupport::SourceDir()) / dir;
        // A directory that does not exist is skipped, because the recursive iterator would throw
        // on it.
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const auto path = entry.path().string();
            // Tests are left out because they may name keys that no pack has to define. The
            // slashes on both sides restrict this to a directory called exactly "tests".
            if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos) continue;
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(path);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The expression runs over the raw text of the file, so a key inside a comment is
            // collected too and must then be translated.
            for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m) keys.insert((*m)[1]);
        }
    }
    return keys;
}

// The parameter is the name of the appearance to select, so each test of this suite runs once for
// the folder form and once for the archive form.
class SamplePack : public SkinTest::AppearanceTest, public ::testing::WithParamInterface<const wchar_t*> {
protected:
    // Set in the constructor, so the path is in place before a test body calls Init.
    SamplePack() { UseAppearancesPath(MD_SAMPLE_PACK_DIR); }
};

// Gathers the keys from three places, namely the table above, the sources and the three
// descriptions, then requires every one of them in each culture. The images named by the
// descriptions must all load as valid graphics. Both forms of the pack go through the same checks,
// so a file left out of the archive shows up as a failure of that form alone.
TEST_P(SamplePack, EveryKeyIsTranslatedAndEveryImageDecodes) {
    // The option has to be set before Init: the IsArchivePack check below expects the form named
    // here to be the one that was opened.
    TestSupport::SetAppearanceOption(GetParam());
    ASSERT_TRUE(PackApp().Init());
    // Both packs are listed whichever one is selected, and the comparison includes their order.
    EXPECT_EQ(PackApp().GetPackNames(), (std::vector<W>{L"standard-packed.ar", L"standard.ar"}));
    EXPECT_EQ(PackApp().IsArchivePack(), W(GetParam()) == L"standard-packed");
    std::vector<W> cultures;
    PackApp().GetCultures(cultures);
    // An assertion rather than an expectation, because the last loop runs over this list and would
    // check nothing if it were empty.
    ASSERT_EQ(cultures, (std::vector<W>{L"en", L"fr"}));

    std::set<std::string> keys(std::begin(kCodeKeys), std::end(kCodeKeys));
    const auto fromSources = KeysInSources();
    keys.insert(fromSources.begin(), fromSources.end());
    std::set<std::string> images;
    for (const wchar_t* description : {L"dashboard", L"comctrls", L"iconnect"}) {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(PackApp().ReadDescriptor(description, bytes)) << W(description);
        // node_set_doc takes no length, so the bytes need a terminating zero before they are
        // passed as a C string.
        bytes.push_back(0);
        XML_NODE* root = nullptr;
        node_create(&root, "root", nullptr);
        // The last argument 0 asks for the whole tree at once. In the lazy form
        // node_get_child_count stays 0 until a lookup builds the level, so Collect would find
        // nothing.
        ASSERT_EQ(node_set_doc(root, reinterpret_cast<const char*>(bytes.data()), nullptr, 0), SC_OK);
        // The sets store copies of the strings, which is why the tree can be destroyed right after
        // this and the next description read into a new one.
        Collect(root, keys, images);
        node_destroy(&root);
    }
    // Guards the loop below against passing because hardly anything was collected: at least 21
    // different images are needed.
    EXPECT_GT(images.size(), 20u);
    for (const auto& image : images)
        EXPECT_TRUE(PackApp().GetGraphic(W(wxString(image).ToStdWstring())).IsOk()) << image;

    for (size_t i = 0; i < cultures.size(); ++i) {
        // IsStrExist takes no culture, so the culture has to be switched before its keys are asked
        // for.
        ASSERT_TRUE(PackApp().UseCulture(cultures[i]));
        for (const auto& key : keys)
            EXPECT_TRUE(PackApp().IsStrExist(TString<char>(key))) << "culture " << wxString(cultures[i]) << " lacks " << key;
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, SamplePack, ::testing::Values(L"standard", L"standard-packed"));

// Every strings file of every culture, read line by line with the loader's
// own rule: a key defined twice in a culture shows the text of whichever file
// the loader happens to read last, so each key is defined once; and every
// culture defines the keys the others do.
TEST(SamplePackStrings, EachKeyIsDefinedOncePerCultureAndEveryCultureHasTheSameKeys) {
    const std::filesystem::path pack = std::filesystem::path(TestSupport::SourceDir()) / "samples/appearance/standard";
    // Maps a folder name such as "strings.en" to its keys. An entry appears with the first key
    // found, so a folder that yields no key is absent from the map.
    std::map<std::string, std::set<std::string>> keysOf;
    for (const auto& folder : std::filesystem::directory_iterator(pack)) {
        const std::string culture = folder.path().filename().string();
        if (!folder.is_directory() || culture.rfind("strings.", 0) != 0) continue;
        // Made anew for each culture: the same key in two cultures is required, and only a repeat
        // within one culture is an error.
        std::map<std::string, std::vector<std::string>> places;
        for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
            std::ifstream in(file.path());
            size_t number = 0;
            for (std::string line; std::getline(in, line);) {
                // Counted before the line is parsed, so skipped lines count too and the number
                // reported is the one an editor shows.
                ++number;
                TString<char> key;
                W text;
                if (UIKit::ParseStringsLine(Toolkit::UTF8::ToUNICODE(TString<char>(line.c_str())), key, text) &&
                    !key.empty())
                    places[key.c_str()].push_back(file.path().filename().string() + ":" + std::to_string(number));
            }
        }
        for (const auto& [key, at] : places) {
            std::string list;
            for (const auto& place : at) list += " " + place;
            EXPECT_EQ(1u, at.size()) << culture << " defines " << key << " at" << list;
            keysOf[culture].insert(key);
        }
    }
    // The comparison needs two cultures to mean anything, and begin() must not be dereferenced on
    // an empty map.
    ASSERT_GE(keysOf.size(), 2u);
    const auto& [first, firstKeys] = *keysOf.begin();
    EXPECT_GT(firstKeys.size(), 300u);
    // Each culture is compared in both directions with the first one in name order. If all of them
    // equal the first, they also equal each other, so comparing every pair is unnecessary.
    for (const auto& [culture, keys] : keysOf) {
        for (const auto& key : firstKeys) EXPECT_TRUE(keys.count(key)) << culture << " lacks " << key;
        for (const auto& key : keys) EXPECT_TRUE(firstKeys.count(key)) << first << " lacks " << key;
    }
}

// A number or a misspelt name reads as -1, and a global event with id -1 is
// taken for the home screen: every id of the pack must be a name the skin knows.
TEST(SamplePackIds, EveryIdIsANameTheSkinKnows) {
    const std::string pack = TestSupport::SourceDir() + "/samples/appearance/standard";
    // The leading whitespace keeps out attributes that merely end in "id", such as parentid="7".
    // Group 1 may be empty, so id="" is checked as well.
    const std::regex idAttribute("\\sid=\"([^\"]*)\"");
    size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pack)) {
        if (entry.path().extension() != ".xml") continue;
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The step counts each match along with moving on, so seen is the total over all files.
        for (std::sregex_iterator m(text.begin(), text.end(), idAttribute), end; m != end; ++m, ++seen)
            EXPECT_NE(-1, UIKit::XMLLoader::IdFromName(TString<char>((*m)[1].str().c_str())))
                << entry.path().filename().string() << ": id \"" << (*m)[1] << "\"";
    }
    // Fails if the expression or the path stops finding ids, in which case the loop above would
    // have had nothing to reject.
    EXPECT_GT(seen, 50u);
}

}  // namespace
