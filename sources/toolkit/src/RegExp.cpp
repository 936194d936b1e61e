/*
 * Wraps PCRE2 for matching and replacing in UTF-8 text; wide strings are converted on the way in.
 * The constructor compiles the pattern once and the results share the compiled form, while a
 * rejected pattern is reported at first use by an exception. An operation runs NewResult,
 * RegExp_compile and RegExp_exec in that order, and Match adds BuildGroups. They pass along one
 * MatchResult that carries the subject, the offsets and the return code. The Replace methods edit
 * a copy of the subject by those offsets, which count bytes, not characters.
 */
#include "toolkit/RegExp.h"

// Must be defined before pcre2.h is included, since the header uses it to map the plain pcre2_
// names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "toolkit/UTF8.h"

namespace Toolkit {

// Owns one pcre2_code and frees it when the last shared_ptr goes. It is passed by shared_ptr
// because a copied struct would free the same code twice.
struct RegExpCode {
    pcre2_code* code = nullptr;
    TString<char> errorText;  // empty when the pattern compiled
    size_t errorOffset = 0;

    ~RegExpCode() {
        if (code) pcre2_code_free(code);
    }
};

namespace {

// A bad pattern does not throw here: code stays null and the message and byte offset are kept, so
// that RegExp_compile can raise them later.
std::shared_ptr<const RegExpCode> Compile(const TString<char>& pattern) {
    auto compiled = std::make_shared<RegExpCode>();
    int error = 0;
    PCRE2_SIZE offset = 0;
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF,
                                   &error, &offset, nullptr);
    if (!compiled->code) {
        PCRE2_UCHAR buffer[256];
        // The return value is the message length, or negative if PCRE2 has no text for the code or
        // the buffer is too small; then the fallback text is used.
        int n = pcre2_get_error_message(error, buffer, sizeof(buffer));
        compiled->errorText = n > 0 ? TString<char>(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n))
                                    : TString<char>("unknown error");
        compiled->errorOffset = offset;
    }
    return compiled;
}

}  // namespace

// ---------------------------------------------------------------------------

void RegExpException::Throw(const TString<wchar_t>& text) {
    // What is thrown is the smart_ptr, so a handler must catch smart_ptr<RegExpException>; a catch
    // of RegExpException itself does not match.
    smart_ptr<RegExpException> e(new RegExpException);
    e->m_message = UTF8::ToUTF8(text);
    e->m_file = "toolkit/RegExp.h";
    e->m_line = StringConvert::StringFromInt32(__LINE__);
    e->m_function = "Throw";
    throw e;
}

TString<wchar_t> Group::UValue() const { return UTF8::ToUNICODE(m_text); }

smart_ptr<Group> GroupCollection::operator[](unsigned short number) const {
    // A number without a group gives an empty pointer, not an exception, so callers check IsValid
    // before using it.
    if (number >= m_groups.size()) return smart_ptr<Group>();
    return m_groups[number];
}

smart_ptr<Group> GroupCollection::operator[](const TString<char>& name) const {
    auto it = m_names.find(name);
    if (it == m_names.end() || it->second < 0 || static_cast<size_t>(it->second) >= m_groups.size())
        return smart_ptr<Group>();
    return m_groups[static_cast<size_t>(it->second)];
}

void GroupCollection::AddNamedGroupKey(const TString<char>& name, int number) {
    // A name may belong to a group that has no entry. With (a)|(?<x>b) on "a" there are entries
    // for groups 0 and 1 only, so x, number 2, is dropped and a lookup by that name gives an empty
    // pointer.
    if (number < 0 || static_cast<size_t>(number) >= m_groups.size()) return;
    m_names.insert(std::make_pair(name, number));
    m_groups[static_cast<size_t>(number)]->SetName(name);
}

// ---------------------------------------------------------------------------

RegExp::RegExp(const TString<char>& pattern, RegExpOptions::Modifiers modifiers)
    : m_pattern(pattern), m_modifiers(modifiers), m_code(Compile(m_pattern)) {}

// m_code is compiled from m_pattern, so m_pattern must stay declared before m_code in the class:
// members are initialised in declaration order.
RegExp::RegExp(const TString<wchar_t>& pattern, RegExpOptions::Modifiers modifiers)
    : m_pattern(UTF8::ToUTF8(pattern)), m_modifiers(modifiers), m_code(Compile(m_pattern)) {}

RegExp::~RegExp() = default;

smart_ptr<MatchResult> RegExp::NewResult(const TString<char>& subject) const {
    smart_ptr<MatchResult> result(new MatchResult);
    result->m_subject = subject;
    result->m_pattern = m_pattern;
    result->Clear();
    return result;
}

// The compiled form is shared, so "compiling" hands it to the result and
// reports a rejected pattern exactly where a fresh compilation would.
void RegExp::RegExp_compile(smart_ptr<MatchResult>& result) const {
    result->m_code = m_code;
    result->m_errorText = m_code->errorText;
    result->m_errorOffset = m_code->errorOffset;
    // RegExp_exec takes the code from the result, so this method has to run first, and the throw
    // here keeps a null code away from pcre2_match.
    if (!m_code->code) {
        TString<wchar_t> text(L"pcre_compile failed with error ");
        text += L" : ";
        text += UTF8::ToUNICODE(m_code->errorText);
        text += L" (@offset: ";
        text += StringConvert::UStringFromUInt64(m_code->errorOffset);
        text += L") ";
        text += UTF8::ToUNICODE(m_pattern);
        RegExpException::Throw(text);
    }
}

// start is a byte offset into the subject and must fall on the start of a UTF-8 character or the
// end. Finding no match is a normal return with a negative m_result; other negative codes throw.
void RegExp::RegExp_exec(smart_ptr<MatchResult>& result, size_t start) const {
    MatchResult& r = *result;
    // Replace runs this repeatedly on one result, so offsets of the previous match are wiped
    // first.
    for (auto& o : r.m_offsets) o = MatchResult::Unset;
    pcre2_match_data* data = pcre2_match_data_create(MatchResult::MaxPairs, nullptr);
    if (!data) RegExpException::Throw(L"RegExp::Match return error: " + StringConvert::UStringFromInt32(PCRE2_ERROR_NOMEMORY));
    int rc = pcre2_match(r.m_code->code, reinterpret_cast<PCRE2_SPTR>(r.m_subject.data()), r.m_subject.size(), start,
                         r.m_matchOptions, data, nullptr);
    if (rc >= 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        uint32_t pairs = pcre2_get_ovector_count(data);
        for (uint32_t i = 0; i < pairs && i < static_cast<uint32_t>(MatchResult::MaxPairs); ++i) {
            r.m_offsets[2 * i] = ov[2 * i] == PCRE2_UNSET ? MatchResult::Unset : ov[2 * i];
            r.m_offsets[2 * i + 1] = ov[2 * i + 1] == PCRE2_UNSET ? MatchResult::Unset : ov[2 * i + 1];
        }
    }
    // Freed before the return code is examined, because the throw below would otherwise leak the
    // match data.
    pcre2_match_data_free(data);
    r.m_result = rc;
    if (rc == PCRE2_ERROR_NOMATCH) return;
    if (rc < 0) RegExpException::Throw(L"RegExp::Match return error: " + StringConvert::UStringFromInt32(rc));
}

void RegExp::BuildGroups(smart_ptr<MatchResult>& result) const {
    MatchResult& r = *result;
    const int count = r.m_result;
    if (count <= 0) return;
    // m_result is one more than the highest group that matched. With (a)|(b)|(c) on "b" it is 3:
    // group 0 is "b", group 1 took no part and gets an empty text, group 2 is "b", and group 3
    // gets no entry.
    for (int i = 0; i < count; ++i) {
        size_t s = r.m_offsets[2 * i];
        size_t e = r.m_offsets[2 * i + 1];
        TString<char> text;
        if (s != MatchResult::Unset && e != MatchResult::Unset && s <= e && e <= r.m_subject.size())
            text = r.m_subject.substr(s, e - s);
        r.Add(smart_ptr<Group>(new Group(text, static_cast<unsigned short>(i))));
    }

    // Names are attached after the groups exist, since AddNamedGroupKey ignores a number without
    // an entry.
    const pcre2_code* code = r.m_code->code;
    uint32_t nameCount = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &nameCount) != 0)
        RegExpException::Throw(L"pcre_fullinfo 'PCRE_INFO_NAMECOUNT' return error");
    if (nameCount == 0) return;
    uint32_t entrySize = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize) != 0)
        RegExpException::Throw(L"pcre_fullinfo 'PCRE_INFO_NAMEENTRYSIZE' return error");
    PCRE2_SPTR table = nullptr;
    if (pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table) != 0 || !table)
        RegExpException::Throw(L"pcre_fullinfo 'PCRE_INFO_NAMETABLE' return error");
    for (uint32_t i = 0; i < nameCount; ++i) {
        PCRE2_SPTR entry = table + static_cast<size_t>(i) * entrySize;
        // A table entry starts with the group number in two bytes, high byte first, followed by
        // the zero-terminated name. Bytes 0 and 2 mean group 2; bytes 1 and 0 mean group 256.
        int number = (entry[0] << 8) | entry[1];
        r.AddNamedGroupKey(TString<char>(reinterpret_cast<const char*>(entry + 2)), number);
    }
}

bool RegExp::IsMatch(const TString<char>& subject) const {
    smart_ptr<MatchResult> result = NewResult(subject);
    RegExp_compile(result);
    RegExp_exec(result, 0);
    return result->m_result > 0;
}

bool RegExp::IsMatch(const TString<wchar_t>& subject) const { return IsMatch(UTF8::ToUTF8(subject)); }

smart_ptr<MatchResult> RegExp::Match(const TString<char>& subject) const {
    smart_ptr<MatchResult> result = NewResult(subject);
    RegExp_compile(result);
    RegExp_exec(result, 0);
    BuildGroups(result);
    return result;
}

smart_ptr<MatchResult> RegExp::Match(const TString<wchar_t>& subject) const { return Match(UTF8::ToUTF8(subject)); }

// Compiles the pattern on each call, so code that applies one pattern many times should keep a
// RegExp instead.
smart_ptr<MatchResult> RegExp::Match(const TString<char>& subject, const TString<char>& pattern) {
    RegExp expression(pattern, RegExpOptions::None);
    return expression.Match(subject);
}

// Replaces match after match and inserts the replacement literally, without expanding group
// references. Without a match the subject comes back unchanged, whereas the overloads below return
// an empty string.
TString<char> RegExp::Replace(const TString<char>& replacement, const TString<char>& subject) const {
    TString<char> output(subject);
    smart_ptr<MatchResult> result = NewResult(subject);
    RegExp_compile(result);
    // With these options ^ does not match at the start of the subject nor $ at its end, and empty
    // matches are refused.
    result->m_matchOptions = PCRE2_NOTBOL | PCRE2_NOTEOL | PCRE2_NOTEMPTY;
    RegExp_exec(result, 0);
    // Every match is non-empty and matching resumes past the inserted text, so
    // the untouched tail shrinks each turn; the offset is full width so long
    // subjects cannot wrap back onto text already replaced.
    while (result->m_result >= 1) {
        size_t s = result->m_offsets[0];
        size_t e = result->m_offsets[1];
        // A pattern using \K in a lookaround can report an end that is not past the start;
        // stopping here keeps e - s from wrapping.
        if (s == MatchResult::Unset || e == MatchResult::Unset || e <= s || e > output.size()) break;
        output.replace(s, e - s, replacement);
        result->m_subject = output;
        // Resuming after the inserted text keeps a replacement from being matched again. Replacing
        // "a" by "aa" in "ba" matches at 1 to 2, gives "baa" and resumes at 3, the end.
        RegExp_exec(result, s + replacement.size());
    }
    return output;
}

// The offsets belong to the original subject while target may already have been edited; shift is
// the distance between the two.
void RegExp::RegExp_replace(smart_ptr<MatchResult>& result, int group, TString<char>& target,
                            const TString<char>& replacement, long long shift) {
    size_t s = result->m_offsets[2 * group];
    size_t e = result->m_offsets[2 * group + 1];
    if (s == MatchResult::Unset || e == MatchResult::Unset || e < s) return;
    long long at = static_cast<long long>(s) + shift;
    // Nested groups make the shifted place meaningless; never write outside the text.
    if (at < 0 || static_cast<unsigned long long>(at) > target.size()) return;
    target.replace(static_cast<size_t>(at), e - s, replacement);
}

// The map is keyed by the text a group matched, not by its name or number, and only the first
// match in the subject is treated.
TString<char> RegExp::Replace(ReplacementMappedStrings& map, const TString<char>& subject) const {
    smart_ptr<MatchResult> result = Match(subject);
    if (!result->Success()) return TString<char>();
    TString<char> output(subject);
    for (int i = 1; i < result->m_result; ++i) {
        // The growth so far is the shift for groups further right. For (ab)-(cd) on "ab-cd",
        // putting "xyz" for group 1 makes 5 bytes into 6, so group 2 moves from 3 to 4.
        long long shift = static_cast<long long>(output.size()) - static_cast<long long>(subject.size());
        smart_ptr<Group> group = (*result)[static_cast<unsigned short>(i)];
        if (!group.IsValid() || group->Value().empty()) continue;
        RegExp_replace(result, i, output, map[group->Value()], shift);
    }
    return output;
}

// replacements[0] belongs to group 1, as group 0 is the whole match. Only the first match is
// treated.
TString<char> RegExp::Replace(const std::vector<TString<char>>& replacements, const TString<char>& subject) const {
    smart_ptr<MatchResult> result = Match(subject);
    if (!result->Success()) return TString<char>();
    TString<char> output(subject);
    // Groups without a replacement, and groups that took no part, stay as they are.
    for (int i = 1; i < result->m_result && static_cast<size_t>(i) <= replacements.size(); ++i) {
        long long shift = static_cast<long long>(output.size()) - static_cast<long long>(subject.size());
        RegExp_replace(result, i, output, replacements[static_cast<size_t>(i - 1)], shift);
    }
    return output;
}

}  // namespace Toolkit
