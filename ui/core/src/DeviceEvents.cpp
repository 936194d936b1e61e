/*
 * Defines the device event tags and keeps the pair of hooks through which handlers are registered.
 * Install fills the pair, and Add and Remove forward to whichever hook is set at the time of the
 * call.
 */
#include "skinui/DeviceEvents.h"

#include <atomic>

namespace UIKit {

const wxEventTypeTag<DeviceEvent> DeviceEventTypes::EVT_DEVICE_FOUND(wxNewEventType());
const wxEventTypeTag<DeviceEvent> DeviceEventTypes::EVT_DEVICE_LOST(wxNewEventType());
const wxEventTypeTag<DeviceEvent> DeviceEventTypes::EVT_DEVICE_UPDATED(wxNewEventType());
const wxEventTypeTag<DeviceEvent> DeviceEventTypes::EVT_DEVICE_INFO(wxNewEventType());
const wxEventTypeTag<DeviceEvent> DeviceEventTypes::EVT_DEVICE_GHOST_FOUND(wxNewEventType());
const wxEventTypeTag<DeviceEvent> DeviceEventTypes::EVT_DEVICE_GHOST_LOST(wxNewEventType());
const wxEventTypeTag<DeviceEvent> DeviceEventTypes::EVT_DEVICE_PIN_REQUESTED(wxNewEventType());
const wxEventTypeTag<DeviceEvent> DeviceEventTypes::EVT_DEVICE_PUK_REQUESTED(wxNewEventType());
const wxEventTypeTag<DeviceEvent> DeviceEventTypes::EVT_DEVICE_PIN_PUK_CANCELLED(wxNewEventType());

namespace DeviceEventListeners {

namespace {
// Initialised to null at compile time, before any static constructor runs, so an Install made
// while the library loads is not overwritten later.
std::atomic<Hook> s_add{nullptr};
std::atomic<Hook> s_remove{nullptr};
}  // namespace

void Install(Hook add, Hook remove) {
    s_add.store(add);
    s_remove.store(remove);
}

void Add(wxEvtHandler* handler) {
    // A single load into a local: the null test and the call use the same pointer even if Install
    // runs in between.
    if (const Hook add = s_add.load()) add(handler);
}

void Remove(wxEvtHandler* handler) {
    if (const Hook remove = s_remove.load()) remove(handler);
}

}  // namespace DeviceEventListeners
}  // namespace UIKit
