/*
 * Pairs each event type with the class that carries its payload: a row index, four progress
 * figures, or nothing extra. A sender builds the object with one of the tags as its type, and a
 * handler bound to that tag reads the figures through the getters. The payload is set in the
 * constructor and has no setter, so a queued copy keeps the values it was made with.
 */
#pragma once

#include <wx/event.h>

namespace UIKit {

class DataAdapterDataEvent;
class DataAdapterProgressEvent;
class DataAdapterStatusEvent;

// The events that record controllers post to their screens.
struct DataAdapterEvent {
    // The template argument ties the tag to its event class, so binding a handler that takes an
    // unrelated class does not compile. The constructors accept any wxEventType, so the sender
    // must itself match tag and class.
    static const wxEventTypeTag<DataAdapterProgressEvent> EVT_WORKING_PROGRESS_INIT_BEGIN;
    static const wxEventTypeTag<DataAdapterProgressEvent> EVT_WORKING_PROGRESS_INIT_END;
    static const wxEventTypeTag<DataAdapterProgressEvent> EVT_WORKING_PROGRESS_BEGIN;
    static const wxEventTypeTag<DataAdapterProgressEvent> EVT_WORKING_PROGRESS_END;
    static const wxEventTypeTag<DataAdapterProgressEvent> EVT_WORKING_PROGRESS;
    static const wxEventTypeTag<DataAdapterProgressEvent> EVT_WORKING_PROGRESS_SPINNING;
    static const wxEventTypeTag<DataAdapterProgressEvent> EVT_WORKING_PROGRESS_ERROR;
    static const wxEventTypeTag<DataAdapterDataEvent> EVT_DATA_ADD;
    static const wxEventTypeTag<DataAdapterDataEvent> EVT_DATA_REMOVE;
    static const wxEventTypeTag<DataAdapterDataEvent> EVT_DATA_UPDATE;
    static const wxEventTypeTag<DataAdapterStatusEvent> EVT_STATUS_CHANGED;
    static const wxEventTypeTag<DataAdapterStatusEvent> EVT_CONTROLER_CHANGED;
};

// A record appeared, went away or changed at a row.
class DataAdapterDataEvent : public wxCommandEvent {
public:
    DataAdapterDataEvent(wxEventType type, unsigned int index) : wxCommandEvent(type, 0), m_index(index) {}
    unsigned int Index() const { return m_index; }
    // Queueing copies an event through Clone; without this override only the wxCommandEvent part
    // would be copied and the row index lost.
    wxEvent* Clone() const override { return new DataAdapterDataEvent(*this); }

private:
    unsigned int m_index;
};

// Progress of a store operation: four figures whose meaning depends on the type.
class DataAdapterProgressEvent : public wxCommandEvent {
public:
    DataAdapterProgressEvent(wxEventType type, unsigned int first, unsigned int second, unsigned int third,
                             unsigned int fourth)
        : wxCommandEvent(type, 0), m_first(first), m_second(second), m_third(third), m_fourth(fourth) {}
    unsigned int First() const { return m_first; }
    unsigned int Second() const { return m_second; }
    unsigned int Third() const { return m_third; }
    unsigned int Fourth() const { return m_fourth; }
    wxEvent* Clone() const override { return new DataAdapterProgressEvent(*this); }

private:
    unsigned int m_first, m_second, m_third, m_fourth;
};

// Adds no data of its own: the type alone tells a handler which change took place.
class DataAdapterStatusEvent : public wxCommandEvent {
public:
    explicit DataAdapterStatusEvent(wxEventType type) : wxCommandEvent(type, 0) {}
    wxEvent* Clone() const override { return new DataAdapterStatusEvent(*this); }
};

}  // namespace UIKit
