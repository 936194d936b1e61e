/*
 * Breaks text into lines that fit a width, measuring through a callback so that just the last
 * overload needs a DC. FormatLabelMultiline splits at the text's own line ends and gives each
 * paragraph to FormatLabel, which wraps between words and sends a word too wide for a line to
 * CutLine. Height plays no part in the result.
 */
#include "skinui/TextFormat.h"

#include <wx/dc.h>
#include <wx/font.h>
#include <wx/tokenzr.h>

namespace UIKit {
namespace Util {

namespace {
constexpr int kSideRoom = 10;
}

// With characters 10 wide and size.x 40, 30 is available and "abcdefg" becomes "abc\ndef\ng".
wxString CutLine(const TextMeasure& measure, const wxSize& size, const wxString& text) {
    const int available = size.x - kSideRoom;
    wxString out, piece;
    for (size_t i = 0; i < text.length();) {
        const wxUniChar c = text[i];
        piece += c;
        // A piece of one character is kept even when too wide: cutting it
        // again would never end.
        if (piece.length() > 1 && measure(piece).x > available) {
            out += '\n';
            piece.clear();
            continue;  // the same character starts the next line
        }
        out += c;
        ++i;
    }
    return out;
}

// Type 0 gives a single line, ended by "..." when words are left over; other types wrap.
wxString FormatLabel(const TextMeasure& measure, const wxSize& size, int type, const wxString& text) {
    wxString copy(text);
    copy.Replace("\n", " ");
    copy.Replace("\r", " ");
    const int available = size.x - kSideRoom;
    wxArrayString words = wxStringTokenize(copy, " ", wxTOKEN_STRTOK);
    // `line` is the trial line that gets measured, `result` the text accepted so far.
    wxString line, result;
    for (size_t i = 0; i < words.size();) {
        const wxString& word = words[i];
        if (!line.empty()) line += ' ';
        line += word;
        if (measure(line).x <= available) {
            if (!result.empty() && !result.EndsWith("\n")) result += ' ';
            result += word;
            ++i;
            continue;
        }
        // True when the trial line holds more than this word, so the word may still fit on a line
        // of its own. Otherwise it is alone and too wide, and has to be cut.
        if (!line.StartsWith(word) || line.length() != word.length()) {
            if (type == 0) {
                result += "...";
                return result;
            }
            result += '\n';
            line.clear();
            continue;  // the same word on a new line
        }
        wxArrayString pieces = wxStringTokenize(CutLine(measure, size, line), "\n", wxTOKEN_RET_EMPTY_ALL);
        if (type == 0) {
            result += pieces.empty() ? wxString() : pieces[0];
            result += "...";
            return result;
        }
        line.clear();
        // The last piece ends its line too, so the next word starts a new one, matching the
        // emptied trial line.
        for (const wxString& p : pieces) result += p + "\n";
        ++i;
    }
    return result;
}

wxString FormatLabelMultiline(const TextMeasure& measure, const wxSize& size, const wxString& text) {
    wxString copy(text);
    // The pair goes first: replacing "\r" before it would turn one line end into two.
    copy.Replace("\n\r", "\n");
    copy.Replace("\r", "\n");
    // Empty tokens are kept so that blank lines survive: "a\n\nb" is three paragraphs.
    wxArrayString paragraphs = wxStringTokenize(copy, "\n", wxTOKEN_RET_EMPTY_ALL);
    wxString out;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        out += FormatLabel(measure, size, 1, paragraphs[i]);
        if (i + 1 < paragraphs.size()) out += '\n';
    }
    return out;
}

wxSize FormatLabelMultiline(wxDC& dc, const wxSize& size, const wxFont* font, const wxString& text, wxString& out) {
    // The font stays selected in the caller's DC afterwards.
    if (font && font->IsOk()) dc.SetFont(*font);
    out = FormatLabelMultiline([&dc](const wxString& s) { return dc.GetTextExtent(s); }, size, text);
    return dc.GetMultiLineTextExtent(out);
}

}  // namespace Util
}  // namespace UIKit
