/*
 * Helpers for the user interface: they fit text into a given size, print data amounts, durations
 * and days, scale and decode images, animate windows and open URLs. The text functions select the
 * font into the caller's DC and measure with it; labels come from the caller's lookup or from
 * Appearance. Slides and size changes take their positions from AnimationSteps and play one per
 * Frame, which blocks the calling thread until the end. A URL has to pass MakeBrowserCommand,
 * which limits local files to the help folder, before the dashboard receives the command.
 */
#include "skinui/UIUtil.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <cstdio>
#include <cstdlib>
#include <limits.h>
#include <memory>

#include <wx/dc.h>
#include <wx/font.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/IDashboard.h"
#include "skinui/TextFormat.h"
#include "toolkit/DateTime.h"
#include "toolkit/PathManager.h"
#include "toolkit/Thread.h"
#include "toolkit/UTF8.h"

namespace UIKit {
namespace Util {

namespace {

wxString Wx(const TString<wchar_t>& s) { return wxString(s.c_str()); }
TString<wchar_t> Tw(const wxString& s) { return TString<wchar_t>(s.ToStdWstring()); }

// The returned function keeps a reference to the DC, so it must not outlive it.
TextMeasure DcMeasure(wxDC& dc) {
    return [&dc](const wxString& s) { return dc.GetTextExtent(s); };
}

wxSize Extent(wxDC& dc, const TString<wchar_t>& text) {
    wxCoord w = 0, h = 0;
    dc.GetMultiLineTextExtent(Wx(text), &w, &h);
    return wxSize(w, h);
}

TString<wchar_t> Decimal(unsigned long long n) {
    return TString<wchar_t>(std::to_wstring(n));
}

TString<wchar_t> TwoDigits(unsigned long long n) {
    wchar_t buffer[32];
    // Two is a minimum width: 7 gives 07 and 123 stays 123. The buffer has room for the 20 digits
    // of the largest 64-bit value.
    std::swprintf(buffer, 32, L"%02llu", n);
    return TString<wchar_t>(buffer);
}

TString<wchar_t> AppearanceLabel(const char* key) {
    // The instance pointer is tested first, so a label asked for without an Appearance comes back
    // empty.
    if (Appearance::s_pInstance == nullptr || !Appearance::GetInstance().IsValid()) return TString<wchar_t>();
    return Appearance::GetInstance()->GetStr(TString<char>(key));
}

// Values above 800 of a unit are shown in the next one with two decimals.
void FormatAmount(TString<wchar_t>& out, unsigned long long n, bool roundKilo, const char* const keys[4],
                  const LabelLookup& labels) {
    TString<wchar_t> separator;
    Toolkit::Locales::GetDecimalSeparator(separator);
    // The first unit runs to 1023. The next limits are 800 units less one: 819199 is 800 * 1024 -
    // 1, and 838860799 is 800 * 1048576 - 1. So 819200 already prints as 0.78 of the third unit,
    // from 800 * 100 / 1024 = 78.
    if (n <= 1023ULL) {
        out = Decimal(n) + L" " + labels(keys[0]);
    } else if (n <= 819199ULL) {
        // Adding 512 rounds to the nearest unit, where plain division cuts: 1536 gives 2 with
        // roundKilo and 1 without.
        out = Decimal(roundKilo ? (n + 512) / 1024 : n / 1024) + L" " + labels(keys[1]);
    } else if (n <= 838860799ULL) {
        const unsigned long long k = n / 1024;
        // The decimals are cut, not rounded, so they stay below 100: a remainder of 1023 gives
        // 102300 / 1024 = 99. For 1572864, k is 1536 and the result is 1 and 50.
        out = Decimal(k / 1024) + separator + TwoDigits(((k % 1024) * 100) / 1024) + L" " + labels(keys[2]);
    } else {
        const unsigned long long m = n / 1048576;
        out = Decimal(m / 1024) + separator + TwoDigits(((m % 1024) * 100) / 1024) + L" " + labels(keys[3]);
    }
}

const char* const kVolumeKeys[4] = {"LB_VOLUME_B", "LB_VOLUME_KB", "LB_VOLUME_MB", "LB_VOLUME_GB"};
const char* const kSpeedKeys[4] = {"LB_SPEED_B", "LB_SPEED_KB", "LB_SPEED_MB", "LB_SPEED_GB"};

// One frame: at least 25 ms, so that a slide lasts about a quarter second.
template <class Fn>
void Frame(Fn&& body) {
    const auto begin = std::chrono::steady_clock::now();
    body();
    const auto taken =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    // A body of 10 ms is followed by 15 ms of sleep, one of 25 ms or more by none. The test also
    // keeps the difference from going negative before the cast to unsigned.
    if (taken <= 24) Toolkit::Thread::Sleep(static_cast<unsigned>(25 - taken));
}

// Only the text is lowered, so the prefix must be given in lower case. A text shorter than the
// prefix does not match.
bool StartsWithNoCase(const TString<wchar_t>& text, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i] != 0; ++i) {
        if (i >= text.size() || std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(prefix[i]))
            return false;
    }
    return true;
}

// The real path of an existing file, empty when it has none.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::string();
    return buffer;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// A file URL's path with its escapes undone (UTF-8 bytes).
std::string UnescapeFilePath(const TString<wchar_t>& path) {
    std::string bytes = Toolkit::UTF8::ToUTF8(path);
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // An escape needs two hex digits after the percent sign; a broken one such as %zz is
        // copied as it stands. The result is not decoded again: %2541 becomes %41, not A.
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            int hi = HexValue(static_cast<wchar_t>(bytes[i + 1])), lo = HexValue(static_cast<wchar_t>(bytes[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return out;
}

bool IsUnderHelpFolder(const std::string& path) {
    // A relative path is refused here, since realpath would resolve it against the working
    // directory.
    if (path.empty() || path[0] != '/') return false;
    const std::string help = RealPath(Toolkit::UTF8::ToUTF8(GetHelpFolder()));
    // Both paths are resolved, so symbolic links and .. parts are gone before the comparison. A
    // file that does not exist has no real path and is refused.
    const std::string real = RealPath(path);
    if (help.empty() || real.empty()) return false;
    // The character after the folder's name must be a slash, or /app/help2/a would pass for a file
    // in /app/help. The size test refuses the folder itself.
    return real.size() > help.size() + 1 && real.compare(0, help.size(), help) == 0 && real[help.size()] == '/';
}

// Characters that a command-line split could take for a separator, a quote or
// an escape become %XX (of their UTF-8 bytes); everything else stays.
TString<wchar_t> EscapeForCommand(const TString<wchar_t>& url) {
    TString<wchar_t> out;
    for (wchar_t c : url) {
        // The percent sign is not in this list, so escapes already in the URL survive: a space
        // becomes %20, and an existing %20 stays %20.
        if (c == L'"' || c == L'\'' || c == L'\\' || c == L' ' || c == L'`' || c < 0x20 || c == 0x7F ||
            (c >= 0x80 && std::iswspace(static_cast<wint_t>(c)))) {
            std::string bytes = Toolkit::UTF8::ToUTF8(TString<wchar_t>(1, c));
            // Unsigned bytes matter here: a signed byte above 0x7F would be widened to a negative
            // value and print as eight digits instead of two.
            for (unsigned char b : bytes) {
                wchar_t buffer[8];
                std::swprintf(buffer, 8, L"%%%02X", static_cast<unsigned>(b));
                out += buffer;
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

wxSize FormatLabel(wxDC& dc, const wxSize& size, Toolkit::smart_ptr<FontDescriptor> font,
                   const TString<wchar_t>& text, FormatType type, TString<wchar_t>& out) {
    // Without a usable font the size is zero and out keeps its old content; FormatLabelMultiline
    // and CutLine do the same.
    if (!font.IsValid() || font->Font() == nullptr) return wxSize(0, 0);
    dc.SetFont(*font->Font());
    // The inner call picks the overload that takes a measuring function, so this is not recursion.
    // The size returned is that of the fitted text, not the size asked for, and the font stays
    // selected in the DC.
    out = Tw(FormatLabel(DcMeasure(dc), size, static_cast<int>(type), Wx(text)));
    return Extent(dc, out);
}

wxSize FormatLabelMultiline(wxDC& dc, const wxSize& size, Toolkit::smart_ptr<FontDescriptor> font,
                            const TString<wchar_t>& text, TString<wchar_t>& out) {
    if (!font.IsValid() || font->Font() == nullptr) return wxSize(0, 0);
    dc.SetFont(*font->Font());
    out = Tw(FormatLabelMultiline(DcMeasure(dc), size, Wx(text)));
    return Extent(dc, out);
}

wxSize CutLine(wxDC& dc, const wxSize& size, Toolkit::smart_ptr<FontDescriptor> font, const TString<wchar_t>& text,
               TString<wchar_t>& out) {
    if (!font.IsValid() || font->Font() == nullptr) return wxSize(0, 0);
    dc.SetFont(*font->Font());
    out = Tw(CutLine(DcMeasure(dc), size, Wx(text)));
    return Extent(dc, out);
}

void FormatDataVolume(TString<wchar_t>& out, unsigned long long bytes, const LabelLookup& labels) {
    FormatAmount(out, bytes, true, kVolumeKeys, labels);
}

void FormatDataSpeed(TString<wchar_t>& out, unsigned long long rate, const LabelLookup& labels) {
    FormatAmount(out, rate, false, kSpeedKeys, labels);
}

void FormatDataVolume(TString<wchar_t>& out, unsigned long long bytes) {
    FormatDataVolume(out, bytes, AppearanceLabel);
}

void FormatDataSpeed(TString<wchar_t>& out, unsigned long long rate) { FormatDataSpeed(out, rate, AppearanceLabel); }

void FormatDuration(TString<wchar_t>& out, unsigned long long milliseconds) {
    const unsigned long long s = milliseconds / 1000;
    // Hours do not wrap at a day: 90061000 ms is 90061 s and gives 25:01:01. Fractions of a second
    // are dropped, so 999 ms gives 00:00:00.
    out = TwoDigits(s / 3600) + L":" + TwoDigits((s % 3600) / 60) + L":" + TwoDigits(s % 60);
}

void FormatDay(TString<wchar_t>& out, const Toolkit::DateTime& date, const LabelLookup& labels) {
    out.clear();
    if (!date.IsValid()) return;
    out = Toolkit::Locales::FormatDate(labels("LB_SMS_DATE_FORMAT"), date.GetYear(), date.GetMonth(), date.GetDay());
}

void FormatDay(TString<wchar_t>& out, const Toolkit::DateTime& date) { FormatDay(out, date, AppearanceLabel); }

void ScaleWithRatio(const wxSize& size, wxImage& image, wxPoint& offset) {
    if (!image.IsOk() || size.x <= 0 || size.y <= 0) return;
    const int w = image.GetWidth(), h = image.GetHeight();
    int newWidth, newHeight;
    // The image's longer side sets the ratio, and a square image takes the second branch. An image
    // of 200 x 100 in a size of 50 x 50 has ratio 4, becomes 50 x 25 and gets the offset (0, 12),
    // which centres it.
    if (w > h) {
        const double ratio = static_cast<double>(w) / size.x;
        newWidth = size.x;
        newHeight = static_cast<int>(h / ratio);
        offset = wxPoint(0, (size.y - newHeight) / 2);
    } else {
        const double ratio = static_cast<double>(h) / size.y;
        newHeight = size.y;
        newWidth = static_cast<int>(w / ratio);
        offset = wxPoint((size.x - newWidth) / 2, 0);
    }
    // A very thin image can come out as 0: 1000 x 1 scaled to a width of 50 has a height of 1 /
    // 20, cut to 0. Scale needs positive sizes.
    if (newWidth < 1) newWidth = 1;
    if (newHeight < 1) newHeight = 1;
    image = image.Scale(newWidth, newHeight, wxIMAGE_QUALITY_NORMAL);
}

wxImage ConvertBytesToImage(Toolkit::smart_ptr<Toolkit::Bytes> bytes) {
    if (!bytes.IsValid() || bytes->GetSize() == 0) return wxImage();
    unsigned char* data = nullptr;
    unsigned int size = 0;
    if (!bytes->GetBytes(&data, &size)) return wxImage();
    // The buffer from GetBytes is this function's to free. The stream reads it in place without a
    // copy, so the owner is declared first and outlives the stream.
    std::unique_ptr<unsigned char[]> owner(data);
    wxMemoryInputStream stream(data, size);
    // Silences wxWidgets' own messages about undecodable data for this scope; the caller learns of
    // the failure from the invalid image.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY)) return wxImage();
    return image;
}

std::vector<int> AnimationSteps(int from, int to) {
    std::vector<int> steps;
    if (from == to) return steps;
    // The start is left out of the list and the target is its last value. From 0 to 105 the step
    // is 10, giving 10 to 100 and then 110 brought back to 105, eleven frames in all. The longest
    // list comes from a distance of 19, where the step is 1 and there are 19 frames.
    int step = (to - from) / 10;
    // A distance under ten frames would never move with a step of 0.
    if (step == 0) step = to > from ? 1 : -1;
    for (int at = from; at != to;) {
        at += step;
        if ((step > 0 && at > to) || (step < 0 && at < to)) at = to;
        steps.push_back(at);
    }
    return steps;
}

void HLSlide(Control* from, Control* to) { DoAnimatedSlide(from, to, MotionSlideLeft); }
void HRSlide(Control* from, Control* to) { DoAnimatedSlide(from, to, MotionSlideRight); }
void VDSlide(Control* from, Control* to) { DoAnimatedSlide(from, to, MotionSlideDown); }
void VUSlide(Control* from, Control* to) { DoAnimatedSlide(from, to, MotionSlideUp); }

void DoAnimatedSlide(Control* from, Control* to, MotionType motion) {
    if (from == nullptr || to == nullptr) return;
    const wxSize size = from->GetSize();
    const wxPoint origin = from->GetPosition();
    switch (motion) {
        // The new control is parked just outside, on the side it will come in from, before Show;
        // shown first, it would flash up at its old place.
        case MotionSlideLeft: to->Move(size.x, origin.y); break;
        case MotionSlideRight: to->Move(-size.x, origin.y); break;
        case MotionSlideDown: to->Move(origin.x, -size.y); break;
        case MotionSlideUp: to->Move(origin.x, size.y); break;
        default: return;
    }
    to->Show();
    AnimatedSlide(from, to, origin, size, motion);
    // The old control is hidden before it goes back to its starting position, so the jump is not
    // seen and it can be shown there again later.
    from->Hide();
    from->Move(origin);
}

void AnimatedSlide(wxWindow* from, wxWindow* to, const wxPoint& origin, const wxSize& size, MotionType motion) {
    if (from == nullptr || to == nullptr) return;
    const bool horizontal = motion == MotionSlideLeft || motion == MotionSlideRight;
    if (!horizontal && motion != MotionSlideDown && motion != MotionSlideUp) return;
    // The distance covered along the slide's axis, counted from the origin.
    const std::vector<int> steps =
        horizontal ? AnimationSteps(origin.x, size.x) : AnimationSteps(origin.y, size.y);
    // With the origin at 0 and a width of 300, c runs 30, 60 and so on to 300. On a slide to the
    // left, the old window then moves from -30 to -300 and the new one from 270 to 0, edge to
    // edge.
    for (int c : steps) {
        Frame([&] {
            switch (motion) {
                case MotionSlideLeft:
                    from->Move(origin.x - c, origin.y);
                    to->Move(size.x - c, origin.y);
                    break;
                case MotionSlideRight:
                    from->Move(c, origin.y);
                    to->Move(origin.x - size.x + c, origin.y);
                    break;
                case MotionSlideDown:
                    from->Move(origin.x, c);
                    to->Move(origin.x, origin.y - size.y + c);
                    break;
                default:
                    from->Move(origin.x, origin.y - c);
                    to->Move(origin.x, origin.y + size.y - c);
                    break;
            }
            // Paints at once: the loop does not return to the event loop between frames, so a
            // pending repaint would wait for the end of the slide.
            to->Update();
        });
    }
}

void AnimatedSizeChange(wxWindow* window, unsigned int fromWidth, unsigned int fromHeight, unsigned int toWidth,
                        unsigned int toHeight, MotionType motion) {
    if (window == nullptr) return;
    if (motion != MotionWidth && motion != MotionHeight && motion != MotionSize) return;
    std::vector<int> widths = AnimationSteps(static_cast<int>(fromWidth), static_cast<int>(toWidth));
    std::vector<int> heights = AnimationSteps(static_cast<int>(fromHeight), static_cast<int>(toHeight));
    // The axis that is not animated loses its steps and stays at its starting value below.
    if (motion == MotionWidth) heights.clear();
    if (motion == MotionHeight) widths.clear();
    const size_t frames = std::max(widths.size(), heights.size());
    for (size_t i = 0; i < frames; ++i) {
        // The axis with fewer steps holds its last value while the other goes on. The empty test
        // has to come first, because size() - 1 would wrap around on an empty list.
        const int w = widths.empty() ? static_cast<int>(fromWidth) : widths[std::min(i, widths.size() - 1)];
        const int h = heights.empty() ? static_cast<int>(fromHeight) : heights[std::min(i, heights.size() - 1)];
        Frame([&] { window->SetSize(w, h); });
    }
}

void SizeChange(wxWindow* window, unsigned int fromWidth, unsigned int fromHeight, unsigned int toWidth,
                unsigned int toHeight) {
    AnimatedSizeChange(window, fromWidth, fromHeight, toWidth, toHeight, MotionSize);
}

void VSizeChange(wxWindow* window, unsigned int width, unsigned int fromHeight, unsigned int toHeight) {
    // The target width of 0 has no effect: MotionHeight drops the width steps, and the window
    // keeps the given width. HSizeChange does the same with the height.
    AnimatedSizeChange(window, width, fromHeight, 0, toHeight, MotionHeight);
}

void HSizeChange(wxWindow* window, unsigned int fromWidth, unsigned int height, unsigned int toWidth) {
    AnimatedSizeChange(window, fromWidth, height, toWidth, 0, MotionWidth);
}

TString<wchar_t> GetHelpFolder() {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    // An empty folder has no real path, so IsUnderHelpFolder then refuses every local file.
    if (!paths.IsValid()) return TString<wchar_t>();
    TString<wchar_t> folder;
    Toolkit::PathManager::AppendPath(folder, paths->GetApplicationRessourcesPath(), L"help");
    return folder;
}

bool MakeBrowserCommand(const TString<wchar_t>& url, TString<wchar_t>& command) {
    command.clear();
    if (url.empty()) return false;
    if (StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://")) {
        // A host must follow the scheme.
        const size_t start = url.find(L"//") + 2;
        if (start >= url.size() || url[start] == L'/') return false;
    } else if (StartsWithNoCase(url, L"file://")) {
        TString<wchar_t> path = url.substr(7);
        // Nine of the ten matched characters are dropped, so the slash stays and the path remains
        // absolute: localhost/a becomes /a.
        if (StartsWithNoCase(path, L"localhost/")) path = path.substr(9);
        // Query and fragment are cut before the escapes are undone, so an escaped %23 in a file
        // name is not taken for the start of a fragment.
        const size_t cut = path.find_first_of(L"?#");
        if (!IsUnderHelpFolder(UnescapeFilePath(cut == TString<wchar_t>::npos ? path : path.substr(0, cut))))
            return false;
    } else if (!IsUnderHelpFolder(Toolkit::UTF8::ToUTF8(url))) {
        // Text without one of the three schemes is taken as a plain path, so any other scheme
        // fails here for want of a leading slash.
        return false;
    }
    // The command carries the whole URL, with its query and fragment; the shortened path served
    // only for the check.
    command = TString<wchar_t>(L"xdg-open \"") + EscapeForCommand(url) + L"\"";
    return true;
}

bool OpenBrowserUrl(TString<wchar_t> url) {
    TString<wchar_t> command;
    if (!MakeBrowserCommand(url, command)) return false;
    IDashboard* dashboard = App::GetDashboardInstance();
    if (dashboard == nullptr) return false;
    // True means that the command was handed to the dashboard, not that a browser opened.
    dashboard->ExecuteMainThread(command);
    return true;
}

void GetApplicationConfigurationFile(TString<wchar_t>& path) {
    Toolkit::smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    // A missing path manager is not reported to the caller; the file name is then appended to an
    // empty base.
    TString<wchar_t> base = paths.IsValid() ? paths->GetApplicationDataPath() : TString<wchar_t>();
    Toolkit::PathManager::AppendPath(path, base, L"configuration.cvf");
}

}  // namespace Util
}  // namespace UIKit
