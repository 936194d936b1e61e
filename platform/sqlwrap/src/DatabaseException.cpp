/*
 * Builds the exception on the heap and throws it inside a smart_ptr, which owns the object on its
 * way to the catcher. The two Throw overloads differ only in whether a source position goes with
 * the message.
 */
#include "sqlwrap/DatabaseException.h"

#include "toolkit/SmartPtr.h"

namespace DB {

DatabaseException::DatabaseException(const TString<char>& message, const TString<char>& file, int line,
                                     const TString<char>& function)
    : m_message(message), m_file(file), m_line(line), m_function(function) {}

DatabaseException::~DatabaseException() = default;

void DatabaseException::Throw(const TString<char>& message) {
    throw Toolkit::smart_ptr<DatabaseException>(new DatabaseException(message));
}

void DatabaseException::Throw(const TString<char>& message, const TString<char>& file, int line,
                              const TString<char>& function) {
    throw Toolkit::smart_ptr<DatabaseException>(new DatabaseException(message, file, line, function));
}

}  // namespace DB
