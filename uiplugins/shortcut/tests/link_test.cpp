// The links a thumbnail may hand to the browser: web addresses with a host.
#include <gtest/gtest.h>

#include "LinkOpener.h"
#include "toolkit/UTF8.h"

namespace {

TEST(ShortcutLink, OnlyWebAddressesWithAHostAreOpened) {
    struct Case {
        const char* link;
        bool web;
    };
    const Case cases[] = {
        {"https://search.example.com/", true},
        {"http://news.example.com/fr/?q=a b", true},
        {"HTTPS://Weather.example.com", true},
        {"https://shop.example.com/\"; rm -rf ~ \"", true},  // one argument whatever it holds
        {"https://", false},
        {"https:///etc/passwd", false},
        {"http:/example.com", false},
        {"file:///etc/passwd", false},
        {"/usr/share/doc/index.html", false},
        {"javascript:alert(1)", false},
        {"ftp://files.example.com/", false},
        {"--new-window", false},
        {" https://example.com/", false},
        {"https://example.com/\nsecond", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // EXPECT rather than ASSERT lets the remaining links run after a mismatch.
        EXPECT_EQ(c.web, UIShortcut::LinkOpener::IsWebLink(Toolkit::UTF8::ToUNICODE(TString<char>(c.link))));
    }
}

}  // namespace
