#include "skinui/Base.h"
#include <skinui/Manager.h>
#include "skinui/NotOfTheLibrary.h"
