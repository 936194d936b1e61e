#pragma once

#include <wx/timer.h>

#include "skinui/ButtonCtrl.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/DeviceEventsButtonCtrl.h"
#include "skinui/ImageCtrl.h"
#include "skinui/ListItemCtrl.h"
#include "smsui/Controllers.h"

namespace UIKit {
class PanelCtrl;
class StaticTextCtrl;
}  // namespace UIKit

namespace UISMS {

// A message's day in the dashboard's language (its "LB_SMS_DATE_FORMAT"),
// whatever the system's locale.
W DayText(const Toolkit::DateTime& date);

// The unread badge: an image with a count on it.
class Sticker {
public:
    explicit Sticker(Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor> description);
    void SetCount(unsigned int count);
    const W& GetCountText() const { return m_count; }
    // Where the badge goes in an area of that size: inset from the lower
    // right corner by a fifth of its own size.
    wxRect Place(const wxSize& area) const;
    void Draw(wxDC& dc, const wxSize& size);
    bool CanDraw() const;

private:
    W m_count;
    Toolkit::smart_ptr<UIKit::ImageCtrl> m_image;
    Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor> m_description;
};

// One conversation in the list.
class SMSListItemCtrl : public UIKit::ListItemCtrl {
public:
    SMSListItemCtrl(wxWindow* parent, int id, const wxRect& rect);

    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    // Space and Enter open the conversation as a click does: the row's
    // apply is its button's.
    void OnDefaultControl(wxCommandEvent& e) override;
    void DrawCustom(wxDC& dc) override;
    const TString<wchar_t>& GetSortString() const override { return m_sortText; }
    void ToggleEditMode() override;

    void SetInformation(ThreadHandle conversation);
    // Where the date is drawn in a row of that width: the template's size
    // against the row's right edge, inside the template's padding.
    static wxRect DateRect(const UIKit::BaseCtrlDescriptor& dateTemplate, int rowWidth);
    const W& DateText() const { return m_dateText; }
    const W& Excerpt() const { return m_excerpt; }
    ThreadHandle Conversation() const { return m_conversation; }
    Sticker* Badge() const { return m_badge.Get(); }
    wxPoint PhotoPosition() const { return m_photoPosition; }
    const wxBitmap& Photo() const { return m_photo; }
    UIKit::ButtonCtrl* SenderButton() const { return m_sender; }

protected:
    // Delete presses the row's own delete button, as the mouse does.
    void OnKeyDown(wxKeyEvent& e) override;

private:
    void OnAddContact(wxCommandEvent& e);
    void OnDelete(wxCommandEvent& e);

    wxBitmap m_photo;
    wxPoint m_photoPosition;
    Toolkit::smart_ptr<UIKit::PanelCtrlDescriptor> m_unreadIcon;
    Toolkit::smart_ptr<UIKit::PanelCtrlDescriptor> m_readIcon;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_dateTemplate;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_messageTemplate;
    Toolkit::smart_ptr<Sticker> m_badge;
    UIKit::ButtonCtrl* m_sender = nullptr;
    W m_dateText;
    W m_sortText;
    W m_excerpt;
    // As decorated (under the list's lock): painting does not read the shared record.
    unsigned int m_unread = 0;
    ThreadHandle m_conversation;
};

// One message of the open conversation.
class SMSThreadListItemCtrl : public UIKit::ListItemCtrl {
public:
    SMSThreadListItemCtrl(wxWindow* parent, int id, const wxRect& rect);

    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void SetControlSize(int x, int y, int width, int height) override;
    const TString<wchar_t>& GetSortString() const override { return m_sortText; }

    void SetSms(const W& name, SmsHandle message, Toolkit::smart_ptr<Toolkit::DateTime> acknowledgement);
    bool ResizeControls();
    bool ResizeMessageControl(const wxSize& titleSize);
    // The row less the padding of its skin, where its parts lie: the focus
    // ring, drawn on the row itself, shows in the padding around them.
    wxRect Inside() const;

    UIKit::StaticTextCtrl* Identity() const { return m_identity; }
    UIKit::StaticTextCtrl* Date() const { return m_date; }
    UIKit::StaticTextCtrl* Message() const { return m_message; }
    UIKit::ButtonCtrl* DeleteButton() const { return m_deleteButton; }
    UIKit::PanelCtrl* IncompleteMark() const { return m_incomplete; }

protected:
    // The list sizes its rows without SetControlSize (to its width, once it
    // knows whether a scroll bar takes a part of it): a new width lays the
    // row out again, or its header stays laid out for the old one until the
    // next SetSms.
    void OnSize(wxSizeEvent& e) override;
    // Delete presses the bubble's own delete button, as the mouse does.
    void OnKeyDown(wxKeyEvent& e) override;

private:
    void OnDelete(wxCommandEvent& e);

    int m_laidOutWidth = -1;
    UIKit::PanelCtrl* m_title = nullptr;
    UIKit::StaticTextCtrl* m_identity = nullptr;
    UIKit::StaticTextCtrl* m_date = nullptr;
    UIKit::StaticTextCtrl* m_message = nullptr;
    UIKit::ButtonCtrl* m_deleteButton = nullptr;
    Toolkit::smart_ptr<Toolkit::DateTime> m_ack;
    SmsHandle m_sms;
    W m_sortText;
    W m_dateText;
    UIKit::PanelCtrl* m_incomplete = nullptr;
};

// The tool-bar button (blinks while messages are unread) and the base of the tile.
class ThumbTiny : public UIKit::DeviceEventsButtonCtrl {
public:
    enum ThumbType { Tile = 0, ToolBarButton = 1 };
    static constexpr int c_blinkMs = 500;

    ThumbTiny(wxWindow* parent, int id, const wxRect& rect, ThumbType type = ToolBarButton);
    ~ThumbTiny() override;

    virtual void OnTimer(wxTimerEvent& e);
    virtual void OnItemAdded(wxCommandEvent&) {}
    virtual void OnItemRemoved(wxCommandEvent&) {}
    virtual void OnItemUpdated(wxCommandEvent&) {}
    virtual void OnDataStatusChanged(wxCommandEvent& e);
    virtual void OnControlerChanged(wxCommandEvent& e);

    unsigned int Unread() const { return m_unread; }
    bool IsBlinking() const { return m_timer.IsRunning(); }
    Toolkit::smart_ptr<SmsController> Controller() const { return m_controller; }

protected:
    void EnableWithDeviceFeatures() override;

    Toolkit::smart_ptr<SmsController> m_controller;
    ThumbType m_type;
    unsigned int m_unread = 0;
    wxTimer m_timer;
};

// The dashboard tile with its icon, texts and the unread badge.
class Thumb : public ThumbTiny {
public:
    Thumb(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void DrawCustom(wxDC& dc) override;
    void OnDataStatusChanged(wxCommandEvent& e) override;
    Sticker* Badge() const { return m_badge.Get(); }
    // The text box of a template, inside its padding.
    static wxRect TextRect(const UIKit::BaseCtrlDescriptor& description);

private:
    Toolkit::smart_ptr<UIKit::ButtonCtrlDescriptor> m_icon;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_titleTemplate;
    Toolkit::smart_ptr<UIKit::StaticTextCtrlDescriptor> m_description;
    Toolkit::smart_ptr<Sticker> m_badge;
};

}  // namespace UISMS
