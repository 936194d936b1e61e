#pragma once
#include "skinui/Base.h"
#include "skinui/Manager.h"
