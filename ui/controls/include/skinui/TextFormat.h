#pragma once

#include <functional>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxDC;
class wxFont;

namespace UIKit {
namespace Util {

// The extent of a text in the font being used.
using TextMeasure = std::function<wxSize(const wxString&)>;

// Fits a label into a width: words go on the current line while it fits
// (the width minus 10 pixels); a word alone too wide is cut between
// characters. Type 1 wraps onto new lines, type 0 ends the first line
// with "..." at the first word that does not fit.
wxString FormatLabel(const TextMeasure& measure, const wxSize& size, int type, const wxString& text);
// Keeps the text's own line breaks and wraps each paragraph.
wxString FormatLabelMultiline(const TextMeasure& measure, const wxSize& size, const wxString& text);
// Breaks a text between characters so that each line fits. A character
// wider than the width on its own stays alone on its line.
wxString CutLine(const TextMeasure& measure, const wxSize& size, const wxString& text);

// The same, measured on a DC with a font (null for the DC's own font);
// they return the extent of the result.
wxSize FormatLabelMultiline(wxDC& dc, const wxSize& size, const wxFont* font, const wxString& text, wxString& out);

}  // namespace Util
}  // namespace UIKit
