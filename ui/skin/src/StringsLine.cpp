/*
 * Splits a line of a strings file into key and text with one shared regular expression, and
 * reports failure through the result instead of an exception.
 */
#include "StringsLine.h"

#include "toolkit/Logger.h"
#include "toolkit/RegExp.h"

namespace UIKit {

namespace {

// The text group is greedy and runs to the last quote, so quotes inside the text survive: A "say
// "hi"" gives say "hi".
const Toolkit::smart_ptr<Toolkit::RegExp>& LinePattern() {
    static const Toolkit::smart_ptr<Toolkit::RegExp>* pattern = new Toolkit::smart_ptr<Toolkit::RegExp>(
        new Toolkit::RegExp(TString<char>("([A-Za-z0-9_]*)[ \\t\\r\\n\\v\\f]*\"(.*)\"")));
    return *pattern;
}

}  // namespace

bool ParseStringsLine(const TString<wchar_t>& line, TString<char>& key, TString<wchar_t>& text) {
    try {
        auto match = LinePattern()->Match(line);
        if (!match.IsValid() || !match->Success()) return false;
        auto keyGroup = (*match)[1];
        auto textGroup = (*match)[2];
        if (!keyGroup.IsValid() || !textGroup.IsValid()) return false;
        key = keyGroup->Value();
        text = textGroup->UValue();
        // Turns the two characters backslash and n into one line break.
        text.Replace(L"\\n", L"\n");
        return true;
    } catch (Toolkit::smart_ptr<Toolkit::RegExpException>& e) {
        TK_LOG(0, L"Error while parsing language file : " << e->message());
        return false;
    }
}

}  // namespace UIKit
