#pragma once

#include <string>

namespace TestSupport {

// Runs SQL text (any number of statements) on a database file, creating the
// file when it does not exist. Returns the error text, empty on success.
std::string RunSql(const std::string& file, const std::string& sql);

// The first column of each row a query gives, one value a line, from a
// database file opened read-only (a program may be writing it); empty when
// the file cannot be opened or the query fails.
std::string QuerySql(const std::string& file, const std::string& sql);

// A byte copy of a file (a shipped database a test then changes); false on failure.
bool CopyFile(const std::string& from, const std::string& to);

}  // namespace TestSupport
