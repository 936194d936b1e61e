/*
 * Holds the parsed form of skin elements that controls are later built from. A descriptor takes
 * its XML node in the constructor and is read through const getters afterwards, so one can serve
 * several controls. BaseCtrlDescriptor carries the common attributes and forms a tree: nested
 * controls and named templates are lists of further descriptors, while images and fonts have small
 * descriptors of their own.
 */
#pragma once

#include <memory>
#include <vector>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "skinui/XMLLoader.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIKit {

// Where a control is anchored in its parent: 3 * column + row.
enum ParentPosition {
    // The number splits back into its parts: BottomCenter is 5, so 5 / 3 = 1 is the centre column
    // and 5 % 3 = 2 the bottom row. Reordering the values breaks this.
    TopLeft = 0,
    MiddleLeft = 1,
    BottomLeft = 2,
    TopCenter = 3,
    MiddleCenter = 4,
    BottomCenter = 5,
    TopRight = 6,
    MiddleRight = 7,
    BottomRight = 8
};

// One image of the pack named by the text of a child element, with the
// optional nine-slice margins of its "margin" attribute.
class ImageDescriptor {
public:
    ImageDescriptor(const TString<char>& element, Toolkit::smart_ptr<XMLNode> node);

    wxImage Image() const { return m_image; }
    bool IsOk() const { return m_image.IsOk(); }
    const TString<wchar_t>& Name() const { return m_name; }
    // Tells a margin of zeros from no margin at all, as the four numbers start at 0 in either
    // case.
    bool HasMargin() const { return m_hasMargin; }
    int Top() const { return m_top; }
    int Left() const { return m_left; }
    int Right() const { return m_right; }
    int Bottom() const { return m_bottom; }

private:
    wxImage m_image;
    TString<wchar_t> m_name;
    bool m_hasMargin = false;
    int m_top = 0, m_left = 0, m_right = 0, m_bottom = 0;
};

// The child "Font" of a control element.
class FontDescriptor {
public:
    explicit FontDescriptor(Toolkit::smart_ptr<XMLNode> node);

    const wxColour& Foreground() const { return m_foreground; }
    const wxColour& GetDisabledColor() const { return m_disabled; }
    // The descriptor keeps ownership: the pointer is valid while the descriptor lives, must not be
    // deleted by the caller, and is null if no font was set.
    wxFont* Font() const { return m_font.get(); }

private:
    wxColour m_foreground;
    wxColour m_disabled;
    std::unique_ptr<wxFont> m_font;
};

// What every skinned control has, read from its control element; children
// and templates are built through the control factory.
class BaseCtrlDescriptor {
public:
    using List = std::vector<Toolkit::smart_ptr<BaseCtrlDescriptor>>;

    explicit BaseCtrlDescriptor(Toolkit::smart_ptr<XMLNode> node);
    // Virtual because the derived descriptors are held and released through handles to this base.
    virtual ~BaseCtrlDescriptor();
    BaseCtrlDescriptor(const BaseCtrlDescriptor&) = delete;
    BaseCtrlDescriptor& operator=(const BaseCtrlDescriptor&) = delete;

    const TString<wchar_t>& Class() const { return m_class; }
    const TString<wchar_t>& Name() const { return m_name; }
    int Id() const { return m_id; }
    const wxRect& Bounds() const { return m_bounds; }
    // Absent bounds are stored as -1 by -1, and both must be -1: a width of -1 with a height of 30
    // still counts as bounds. A default wxRect is 0 by 0 and would count too.
    bool HasBounds() const { return !(m_bounds.width == -1 && m_bounds.height == -1); }
    const wxSize& MinSize() const { return m_minSize; }
    const wxSize& MaxSize() const { return m_maxSize; }
    // True as soon as one axis is set, so a size of (-1, 40) passes and the caller still has to
    // treat the -1 as unset.
    bool HasMinSize() const { return !(m_minSize.x == -1 && m_minSize.y == -1); }
    bool HasMaxSize() const { return !(m_maxSize.x == -1 && m_maxSize.y == -1); }
    bool Visible() const { return m_visible; }
    bool Enable() const { return m_enable; }
    bool Tab() const { return m_tab; }
    const wxColour& BackgroundColor() const { return m_back; }
    const wxColour& BackgroundAltColor() const { return m_backAlt; }
    const wxColour& ForegroundColor() const { return m_fore; }
    bool HasPadding() const { return m_hasPadding; }
    int PaddingTop() const { return m_padTop; }
    int PaddingLeft() const { return m_padLeft; }
    int PaddingRight() const { return m_padRight; }
    int PaddingBottom() const { return m_padBottom; }
    ParentPosition PositionToParent() const { return m_position; }
    const List& Controls() const { return m_controls; }
    const List& Templates() const { return m_templates; }

    static Toolkit::smart_ptr<BaseCtrlDescriptor> GetFromList(const List& list, const TString<wchar_t>& name);
    Toolkit::smart_ptr<BaseCtrlDescriptor> GetTemplate(const TString<wchar_t>& name) const {
        return GetFromList(m_templates, name);
    }

protected:
    // Protected, unlike the other fields, so a derived descriptor can change the visibility it
    // inherits.
    bool m_visible = true;

private:
    TString<wchar_t> m_class;
    TString<wchar_t> m_name;
    int m_id = -1;
    wxRect m_bounds;
    wxSize m_minSize;
    wxSize m_maxSize;
    bool m_enable = true;
    bool m_tab = true;
    wxColour m_back;
    wxColour m_backAlt;
    wxColour m_fore;
    bool m_hasPadding = false;
    int m_padTop = 0, m_padLeft = 0, m_padRight = 0, m_padBottom = 0;
    // The default anchor is 3 * 2 + 1 = 7, the right column and middle row.
    ParentPosition m_position = MiddleRight;
    List m_controls;
    List m_templates;
};

}  // namespace UIKit
