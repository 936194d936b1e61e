#pragma once
#include "skinui/Window.h"
#include <skinui/Base.h>
