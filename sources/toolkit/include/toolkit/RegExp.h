/*
 * Declares regular-expression matching and replacing on narrow strings, with overloads that also
 * accept wide ones. A RegExp keeps the pattern and its compiled code, while the outcome of a match
 * lives in a separate MatchResult, which is also the collection of its groups. Both hold the
 * compiled code through a shared_ptr, so it is freed when its last holder goes.
 */
#pragma once

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Toolkit {

namespace RegExpOptions {
// Kept with the pattern; changes neither compilation nor matching.
enum Modifiers { None = 0 };
}  // namespace RegExpOptions

// Thrown only as smart_ptr<RegExpException>; catch that handle type.
class RegExpException : public std::exception {
public:
    const TString<char>& message() const { return m_message; }
    const TString<char>& file() const { return m_file; }
    const TString<char>& line() const { return m_line; }
    const TString<char>& function() const { return m_function; }

    // The fields have no setter or constructor, so they can be filled only in here. what() is not
    // overridden; the text is in message().
    [[noreturn]] static void Throw(const TString<wchar_t>& text);

private:
    TString<char> m_message;
    TString<char> m_file;
    TString<char> m_line;
    TString<char> m_function;
};

class Group {
public:
    Group(const TString<char>& text, unsigned short number) : m_text(text), m_number(number) {}

    const TString<char>& Value() const { return m_text; }
    TString<wchar_t> UValue() const;
    const TString<char>& Name() const { return m_name; }
    unsigned short Number() const { return m_number; }
    void SetName(const TString<char>& name) { m_name = name; }

private:
    TString<char> m_name;
    TString<char> m_text;
    unsigned short m_number;
};

// Groups are stored in the order of Add, which does not compare a group's Number() with its
// position; names map to numbers in a table of their own.
class GroupCollection {
public:
    size_t Count() const { return m_groups.size(); }
    smart_ptr<Group> operator[](unsigned short number) const;
    smart_ptr<Group> operator[](const TString<char>& name) const;
    void Add(smart_ptr<Group> group) { m_groups.push_back(group); }
    void AddNamedGroupKey(const TString<char>& name, int number);
    // Both tables go together, or a name would still lead to the number of a group that is gone.
    void Clear() {
        m_groups.clear();
        m_names.clear();
    }

private:
    std::vector<smart_ptr<Group>> m_groups;
    std::map<TString<char>, int> m_names;
};

// Left incomplete here: a shared_ptr can hold it because the deleter is fixed where the object is
// made.
struct RegExpCode;  // a compiled pattern, shared read-only between threads

class MatchResult : public GroupCollection {
public:
    // At most 20 start/end pairs: the whole match and groups 1 to 19.
    static const int MaxPairs = 20;

    // A result of 3 (the whole match and two groups) is a success, and so is 0, where the pairs
    // overflowed; -1, the initial value, is not. Clear() empties the groups but leaves this answer
    // as it was.
    bool Success() const { return m_errorText.empty() && m_result >= 0; }
    // The library's return value: pairs set, 0 when they overflow the vector, -1 no match.
    int GetResult() const { return m_result; }
    const TString<char>& GetSubject() const { return m_subject; }
    const TString<char>& GetPattern() const { return m_pattern; }

private:
    friend class RegExp;
    // The largest size_t, which no offset into a real string reaches.
    static const size_t Unset = static_cast<size_t>(-1);

    TString<char> m_errorText;
    size_t m_errorOffset = 0;
    std::shared_ptr<const RegExpCode> m_code;
    TString<char> m_subject;
    TString<char> m_pattern;
    unsigned m_matchOptions = 0;
    int m_result = -1;
    // 20 pairs take 40 entries, so the pair of group 19 ends at index 39. They start as zeros, not
    // Unset, so they mean nothing until m_result is set.
    size_t m_offsets[2 * MaxPairs] = {};
};

class RegExp {
public:
    using ReplacementMappedStrings = std::map<TString<char>, TString<char>>;

    // The pattern is compiled once here but a bad one is only reported, by
    // throwing, at each IsMatch/Match/Replace.
    RegExp(const TString<char>& pattern, RegExpOptions::Modifiers modifiers = RegExpOptions::None);
    // The pattern is kept narrow here too, and GetPattern() returns it so.
    RegExp(const TString<wchar_t>& pattern, RegExpOptions::Modifiers modifiers = RegExpOptions::None);
    ~RegExp();

    bool IsMatch(const TString<char>& subject) const;
    bool IsMatch(const TString<wchar_t>& subject) const;
    smart_ptr<MatchResult> Match(const TString<char>& subject) const;
    smart_ptr<MatchResult> Match(const TString<wchar_t>& subject) const;
    // The subject comes first; both parameters have the same type, so swapped arguments still
    // compile.
    static smart_ptr<MatchResult> Match(const TString<char>& subject, const TString<char>& pattern);

    // Here the replacement comes first and the subject last.
    TString<char> Replace(const TString<char>& replacement, const TString<char>& subject) const;
    TString<char> Replace(ReplacementMappedStrings& map, const TString<char>& subject) const;
    TString<char> Replace(const std::vector<TString<char>>& replacements, const TString<char>& subject) const;

    const TString<char>& GetPattern() const { return m_pattern; }
    RegExpOptions::Modifiers GetModifiers() const { return m_modifiers; }

private:
    smart_ptr<MatchResult> NewResult(const TString<char>& subject) const;
    // Being const, it cannot store new code in m_code; what it has to report can go into `result`.
    void RegExp_compile(smart_ptr<MatchResult>& result) const;
    void RegExp_exec(smart_ptr<MatchResult>& result, size_t start) const;
    void BuildGroups(smart_ptr<MatchResult>& result) const;
    // `shift` is signed, unlike the offsets, so it can also be negative.
    static void RegExp_replace(smart_ptr<MatchResult>& result, int group, TString<char>& target,
                               const TString<char>& replacement, long long shift);

    TString<char> m_pattern;
    RegExpOptions::Modifiers m_modifiers;
    // A copied RegExp shares this code instead of compiling the pattern again.
    std::shared_ptr<const RegExpCode> m_code;
};

}  // namespace Toolkit
