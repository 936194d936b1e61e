#pragma once

#include "sqlwrap/Database.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

// Opening the user stores ("User Profiles.cvf", "statistics.cvf"). They hold
// passwords and usage history, so they are kept private to the user.
namespace Connection {
namespace Store {

// Opens the store for a change, creating it (and its directory) when missing.
// The file is made readable by its owner only, an older wider one narrowed.
// An empty handle when it cannot be opened.
Toolkit::smart_ptr<DB::Database> OpenForWriting(const TString<wchar_t>& path);

// Opens an existing store for reading; a store that does not exist yet is not
// created: `absent` is set and the handle is empty. An empty handle with
// `absent` false means the file is there but does not open.
Toolkit::smart_ptr<DB::Database> OpenForReading(const TString<wchar_t>& path, bool& absent);

bool TableExists(const Toolkit::smart_ptr<DB::Database>& db, const char* table);

// Runs a statement without parameters or rows; true when it ran to its end.
bool Run(const Toolkit::smart_ptr<DB::Database>& db, const char* sql);

}  // namespace Store
}  // namespace Connection
