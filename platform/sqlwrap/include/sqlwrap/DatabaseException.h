/*
 * Carries the message of a database failure with an optional source position. Throw allocates the
 * exception and throws a handle to it, not the object itself, so a catch clause for std::exception
 * does not match.
 */
#pragma once

#include <exception>

#include "toolkit/TString.h"

namespace DB {

// Thrown as a Toolkit::smart_ptr<DatabaseException>; catchers catch that handle.
class DatabaseException : public std::exception {
public:
    explicit DatabaseException(const TString<char>& message, const TString<char>& file = TString<char>(),
                               int line = 0, const TString<char>& function = TString<char>());
    ~DatabaseException() override;

    const TString<char>& message() const { return m_message; }
    const TString<char>& file() const { return m_file; }
    int line() const { return m_line; }
    const TString<char>& function() const { return m_function; }
    // The pointer leads into m_message, so it is good only while the exception object lives.
    const char* what() const noexcept override { return m_message.c_str(); }

    [[noreturn]] static void Throw(const TString<char>& message);
    [[noreturn]] static void Throw(const TString<char>& message, const TString<char>& file, int line,
                                   const TString<char>& function);

private:
    TString<char> m_message;
    TString<char> m_file;
    int m_line;
    TString<char> m_function;
};

}  // namespace DB
