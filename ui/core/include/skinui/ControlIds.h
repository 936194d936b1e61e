#pragma once

namespace UIKit {

// The ids of the skin's controls. The descriptions name them (the loader
// reads "ID_OK" as ID_OK), and code finds a button or tells a click by them,
// so that both always agree.
enum ControlId : int {
    ID_FRAME_CLOSE = 5201,
    ID_FRAME_MAXIMIZE = 5204,
    ID_FRAME_MINIMIZE = 5205,
    ID_DEVICECTRL = 8000,
    ID_TOOLBAR = 8001,
    ID_CTRLPLACEHOLDER = 8002,
    ID_HOME = 8003,
    ID_SETTINGS = 8004,
    ID_LIVEUPDATE = 8005,  // the tool bar's update button; no description names it
    ID_PREV_STATE = 8006,
    ID_NEXT_STATE = 8007,
    ID_PINCODE_STATE = 8008,
    ID_PUKCODE_STATE = 8009,
    ID_NO_PROFILE_STATE = 8010,
    ID_SIMINITERROR_STATE = 8011,
    ID_YES = 8012,
    ID_NO = 8013,
    ID_OK = 8014,
    ID_CANCEL = 8015,
    ID_SKIP = 8016,
    ID_SAVE = 8017,
    ID_BROWSE = 8018,
    ID_ADD = 8019,
    ID_DELETE = 8020,
    ID_EDIT = 8021,
    ID_SEND = 8022,
    ID_CLOSE = 8023,
    ID_SEARCH = 8024,
    ID_TOGGLE = 8025,
    ID_SPACER = 8026,
    ID_FILTER = 8027,
    ID_HELP = 8028,
    ID_UP = 8029,
    ID_DOWN = 8030,
    ID_VERIFY = 8031,
    ID_PAUSE = 8032,
    ID_RESUME = 8033,
    ID_UNLOCKDEVICE = 8034,
    ID_LIVEUPDATE_PC = 8035,
    ID_LIVEUPDATE_MAC = 8036,
    // A list's rows take the ids from here on, one per row; no description
    // names them.
    ID_FIRST_ROW = 8038
};

}  // namespace UIKit
