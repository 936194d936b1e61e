#pragma once

#include <functional>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/window.h>

#include "skinui/Control.h"
#include "skinui/ControlLookup.h"
#include "skinui/CtrlDescriptor.h"
#include "toolkit/Bytes.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

class wxDC;

namespace Toolkit {
class DateTime;
}

namespace UIKit {
namespace Util {

enum FormatType { FormatSingleLine = 0, FormatMultiLine = 1 };

enum MotionType {
    MotionWidth = 0,
    MotionHeight = 1,
    MotionSize = 2,
    MotionSlideLeft = 3,
    MotionSlideRight = 4,
    MotionSlideDown = 5,
    MotionSlideUp = 6
};

// Text fitting in a font; with an empty font the output is left as it was
// and the extent is 0 x 0.
wxSize FormatLabel(wxDC& dc, const wxSize& size, Toolkit::smart_ptr<FontDescriptor> font,
                   const TString<wchar_t>& text, FormatType type, TString<wchar_t>& out);
wxSize FormatLabelMultiline(wxDC& dc, const wxSize& size, Toolkit::smart_ptr<FontDescriptor> font,
                            const TString<wchar_t>& text, TString<wchar_t>& out);
wxSize CutLine(wxDC& dc, const wxSize& size, Toolkit::smart_ptr<FontDescriptor> font, const TString<wchar_t>& text,
               TString<wchar_t>& out);

// The text of a label key in the language in use.
using LabelLookup = std::function<TString<wchar_t>(const char* key)>;

// Volumes, speeds and durations for display, with the unit labels of the
// current language (an appearance must exist for the first two forms).
void FormatDataVolume(TString<wchar_t>& out, unsigned long long bytes);
void FormatDataSpeed(TString<wchar_t>& out, unsigned long long rate);
void FormatDataVolume(TString<wchar_t>& out, unsigned long long bytes, const LabelLookup& labels);
void FormatDataSpeed(TString<wchar_t>& out, unsigned long long rate, const LabelLookup& labels);
void FormatDuration(TString<wchar_t>& out, unsigned long long milliseconds);

// A day as the language in use writes it: the dashboard's one day format,
// "LB_SMS_DATE_FORMAT" (named after the screens that brought it); whatever
// the system's locale. Empty for an invalid date.
void FormatDay(TString<wchar_t>& out, const Toolkit::DateTime& date);
void FormatDay(TString<wchar_t>& out, const Toolkit::DateTime& date, const LabelLookup& labels);

// Scales in place to fit `size` with the aspect kept; `offset` centres it.
void ScaleWithRatio(const wxSize& size, wxImage& image, wxPoint& offset);
// Decodes an image file held in memory; the null image when it cannot.
wxImage ConvertBytesToImage(Toolkit::smart_ptr<Toolkit::Bytes> bytes);

void HLSlide(Control* from, Control* to);
void HRSlide(Control* from, Control* to);
void VDSlide(Control* from, Control* to);
void VUSlide(Control* from, Control* to);
void DoAnimatedSlide(Control* from, Control* to, MotionType motion);
void AnimatedSlide(wxWindow* from, wxWindow* to, const wxPoint& origin, const wxSize& size, MotionType motion);
void AnimatedSizeChange(wxWindow* window, unsigned int fromWidth, unsigned int fromHeight, unsigned int toWidth,
                        unsigned int toHeight, MotionType motion);
void SizeChange(wxWindow* window, unsigned int fromWidth, unsigned int fromHeight, unsigned int toWidth,
                unsigned int toHeight);
void VSizeChange(wxWindow* window, unsigned int width, unsigned int fromHeight, unsigned int toHeight);
void HSizeChange(wxWindow* window, unsigned int fromWidth, unsigned int height, unsigned int toWidth);

// The positions an animation goes through: one value per frame, from the
// first step to `to` included; a distance shorter than ten frames moves by
// one unit per frame, and no distance makes no frame.
std::vector<int> AnimationSteps(int from, int to);

// The command text that opens `url` in the desktop browser: "xdg-open" and
// the address between double quotes, which the main window splits into
// exactly two arguments. Only http and https addresses and pages of the
// help folder (a path or a file URL under it) are accepted; quotes, blanks,
// backslashes and control characters are percent-encoded. False, with
// `command` emptied, for anything else.
bool MakeBrowserCommand(const TString<wchar_t>& url, TString<wchar_t>& command);
// Hands the command above to the main window; false when the address was
// refused or there is no main window.
bool OpenBrowserUrl(TString<wchar_t> url);
// The help folder of the resources directory, where help pages may be opened from.
TString<wchar_t> GetHelpFolder();

// "configuration.cvf" in the application data path.
void GetApplicationConfigurationFile(TString<wchar_t>& path);

}  // namespace Util
}  // namespace UIKit
