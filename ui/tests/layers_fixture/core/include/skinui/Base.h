#pragma once
#include "skinui/Window.h"
