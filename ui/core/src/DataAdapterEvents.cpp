/*
 * Gives each data adapter tag its number, once for the whole program, so that senders and handlers
 * compare the same value.
 */
#include "skinui/DataAdapterEvents.h"

namespace UIKit {

// wxNewEventType hands out a fresh number per call while static objects are initialised. The
// numbers depend on the order of those calls, so they must not be stored or sent outside the
// process, and a static initialiser in another source file must not rely on them being set yet.
const wxEventTypeTag<DataAdapterProgressEvent> DataAdapterEvent::EVT_WORKING_PROGRESS_INIT_BEGIN(wxNewEventType());
const wxEventTypeTag<DataAdapterProgressEvent> DataAdapterEvent::EVT_WORKING_PROGRESS_INIT_END(wxNewEventType());
const wxEventTypeTag<DataAdapterProgressEvent> DataAdapterEvent::EVT_WORKING_PROGRESS_BEGIN(wxNewEventType());
const wxEventTypeTag<DataAdapterProgressEvent> DataAdapterEvent::EVT_WORKING_PROGRESS_END(wxNewEventType());
const wxEventTypeTag<DataAdapterProgressEvent> DataAdapterEvent::EVT_WORKING_PROGRESS(wxNewEventType());
const wxEventTypeTag<DataAdapterProgressEvent> DataAdapterEvent::EVT_WORKING_PROGRESS_SPINNING(wxNewEventType());
const wxEventTypeTag<DataAdapterProgressEvent> DataAdapterEvent::EVT_WORKING_PROGRESS_ERROR(wxNewEventType());
const wxEventTypeTag<DataAdapterDataEvent> DataAdapterEvent::EVT_DATA_ADD(wxNewEventType());
const wxEventTypeTag<DataAdapterDataEvent> DataAdapterEvent::EVT_DATA_REMOVE(wxNewEventType());
const wxEventTypeTag<DataAdapterDataEvent> DataAdapterEvent::EVT_DATA_UPDATE(wxNewEventType());
const wxEventTypeTag<DataAdapterStatusEvent> DataAdapterEvent::EVT_STATUS_CHANGED(wxNewEventType());
const wxEventTypeTag<DataAdapterStatusEvent> DataAdapterEvent::EVT_CONTROLER_CHANGED(wxNewEventType());

}  // namespace UIKit
