#pragma once

// The controls the built-in generators make.

#include "skinui/AnimatedCtrl.h"
#include "skinui/ButtonCtrl.h"
#include "skinui/EditTextCtrl.h"
#include "skinui/MonthPickerCtrl.h"
#include "skinui/NumericUpDownCtrl.h"
#include "skinui/ContainerListItemCtrl.h"
#include "skinui/ListCtrl.h"
#include "skinui/ListItemCtrl.h"
#include "skinui/PanelCtrl.h"
#include "skinui/ProgressBarCtrl.h"
#include "skinui/ScreenCtrl.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/ToolBar.h"
#include "skinui/VScrollBar.h"
#include "skinui/VScrollCtrl.h"
