#pragma once

#include "sqlwrap/DataField.h"
#include "sqlwrap/Database.h"
#include "sqlwrap/DatabaseException.h"
#include "sqlwrap/Request.h"
