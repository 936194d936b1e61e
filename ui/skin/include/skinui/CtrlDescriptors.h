/*
 * Extends the common control descriptor with the attributes of particular control classes. Each
 * constructor passes the same XML node up to its base, so the inherited part is filled before the
 * derived part reads its own; a button goes through base, panel and static text first. The results
 * are read through getters, and the field initializers give the values that hold until a
 * constructor sets others.
 */
#pragma once

#include "skinui/CtrlDescriptor.h"

namespace UIKit {

// Images() is one wxImage and not a list, so the number of frames travels beside it in Count().
// The delay starts at -1, which is no usable interval, and the count at 0, so check both before
// starting a timer.
class AnimatedCtrlDescriptor : public BaseCtrlDescriptor {
public:
    explicit AnimatedCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    wxImage Images() const { return m_images; }
    int Count() const { return m_count; }
    int FrameDelay() const { return m_frameDelay; }
    bool Repeat() const { return m_repeat; }
    bool RunAtStartup() const { return m_runAtStartup; }

private:
    wxImage m_images;
    int m_count = 0;
    int m_frameDelay = -1;
    bool m_repeat = false;
    bool m_runAtStartup = false;
};

// Derives from the base and not from the panel, so it holds its own background. The background and
// progress images are ImageDescriptors and can carry margins, while the animated one is a bare
// wxImage without them.
class ProgressBarCtrlDescriptor : public BaseCtrlDescriptor {
public:
    // Starts at 1, so 0 is no style. ProgressStyle() returns an int, and the compiler will not
    // check a switch on it for missing cases.
    enum Style { Block = 1, Continue = 2, Animation = 3 };

    explicit ProgressBarCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    Toolkit::smart_ptr<ImageDescriptor> ImageBackground() const { return m_background; }
    Toolkit::smart_ptr<ImageDescriptor> ImageProgress() const { return m_progress; }
    wxImage ImagesAnimated() const { return m_animated; }
    int FrameDelay() const { return m_frameDelay; }
    int ImagesCount() const { return m_count; }
    int Maximum() const { return m_maximum; }
    int Minimum() const { return m_minimum; }
    int ProgressStyle() const { return m_style; }

private:
    Toolkit::smart_ptr<ImageDescriptor> m_background;
    Toolkit::smart_ptr<ImageDescriptor> m_progress;
    wxImage m_animated;
    int m_frameDelay = -1;
    int m_count = 0;
    // With the default range of 0 to 100 a position reads as a percentage: 25 is a quarter of the
    // bar.
    int m_maximum = 100;
    int m_minimum = 0;
    int m_style = Continue;
};

// Common base of the descriptors below that have a background image; a field added here reaches
// them all, buttons and edit fields included.
class PanelCtrlDescriptor : public BaseCtrlDescriptor {
public:
    explicit PanelCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    Toolkit::smart_ptr<ImageDescriptor> BackgroundImage() const { return m_background; }

private:
    Toolkit::smart_ptr<ImageDescriptor> m_background;
};

class FrameCtrlDescriptor : public PanelCtrlDescriptor {
public:
    explicit FrameCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    bool Movable() const { return m_movable; }

private:
    bool m_movable = true;
};

// Adds no data, but as a type of its own it can be told apart from other panels by a checked cast.
class VScrollCtrlDescriptor : public PanelCtrlDescriptor {
public:
    explicit VScrollCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node) : PanelCtrlDescriptor(node) {}
};

class VScrollBarDescriptor : public PanelCtrlDescriptor {
public:
    explicit VScrollBarDescriptor(Toolkit::smart_ptr<XMLNode> node);
    Toolkit::smart_ptr<ImageDescriptor> ThumbImage() const { return m_thumb; }

private:
    Toolkit::smart_ptr<ImageDescriptor> m_thumb;
};

class ListCtrlDescriptor : public PanelCtrlDescriptor {
public:
    explicit ListCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    bool Border() const { return m_border; }

private:
    // Off by default, whereas the border of an edit field is on by default.
    bool m_border = false;
};

class ToolbarCtrlDescriptor : public PanelCtrlDescriptor {
public:
    explicit ToolbarCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    bool AutoHide() const { return m_autoHide; }

private:
    bool m_autoHide = false;
};

// Has a label and font of its own but is a panel and not a static text, so code that takes a
// StaticTextCtrlDescriptor does not accept it.
class ScreenDescriptor : public PanelCtrlDescriptor {
public:
    explicit ScreenDescriptor(Toolkit::smart_ptr<XMLNode> node);
    const TString<wchar_t>& Group() const { return m_group; }
    Toolkit::smart_ptr<FontDescriptor> Font() const { return m_font; }
    wxImage TitleImage() const { return m_title; }
    const TString<wchar_t>& Label() const { return m_label; }

private:
    TString<wchar_t> m_group;
    Toolkit::smart_ptr<FontDescriptor> m_font;
    wxImage m_title;
    TString<wchar_t> m_label;
};

class StaticTextCtrlDescriptor : public PanelCtrlDescriptor {
public:
    using TextPlacement = int;  // wxALIGN_* flags

    explicit StaticTextCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    const TString<wchar_t>& Label() const { return m_label; }
    TextPlacement Placement() const { return m_placement; }
    Toolkit::smart_ptr<FontDescriptor> Font() const { return m_font; }

private:
    TString<wchar_t> m_label;
    // Centred both ways: wxALIGN_CENTER_HORIZONTAL, 0x100, plus wxALIGN_CENTER_VERTICAL, 0x800.
    TextPlacement m_placement = 0x900;
    Toolkit::smart_ptr<FontDescriptor> m_font;
};

class EditTextCtrlDescriptor : public StaticTextCtrlDescriptor {
public:
    // These are exclusive choices and not bit flags: AlphaNum is 3, which equals Ascii | Alpha
    // only by its number, so compare with == and never mask.
    enum Filter { None = 0, Ascii = 1, Alpha = 2, AlphaNum = 3, Num = 4 };

    explicit EditTextCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    int GetFilter() const { return m_filter; }
    bool HasPassword() const { return m_password; }
    bool HasMultiline() const { return m_multiline; }
    bool HasBorder() const { return m_border; }

private:
    int m_filter = None;
    bool m_password = false;
    bool m_multiline = false;
    bool m_border = true;
};

class ButtonCtrlDescriptor : public StaticTextCtrlDescriptor {
public:
    explicit ButtonCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    // This is the picture for the enabled look, not a state: whether the button starts enabled is
    // Enable() of the base. The same goes for Disabled(). The image handles start out empty, so
    // test one before drawing it.
    Toolkit::smart_ptr<ImageDescriptor> Enabled() const { return m_enabled; }
    Toolkit::smart_ptr<ImageDescriptor> Disabled() const { return m_disabled; }
    Toolkit::smart_ptr<ImageDescriptor> Over() const { return m_over; }
    Toolkit::smart_ptr<ImageDescriptor> Pressed() const { return m_pressed; }
    Toolkit::smart_ptr<ImageDescriptor> Selected() const { return m_selected; }
    // Drawn over whichever of the others shows while the button holds the
    // keyboard focus: the focus has a look of its own.
    Toolkit::smart_ptr<ImageDescriptor> Focused() const { return m_focused; }
    const TString<wchar_t>& Tooltip() const { return m_tooltip; }
    bool ExpandOnClick() const { return m_expandOnClick; }

private:
    Toolkit::smart_ptr<ImageDescriptor> m_enabled, m_disabled, m_over, m_pressed, m_selected, m_focused;
    TString<wchar_t> m_tooltip;
    bool m_expandOnClick = false;
};

}  // namespace UIKit
