/*
 * Extends std::basic_string with null-tolerant construction, case folding, trimming, replacing,
 * splitting and number parsing; StringConvert adds number conversions with a different failure
 * rule. TString keeps no data of its own, and its implicit constructors from the base type let
 * results of inherited calls such as substr become a TString again. Number conversions go through
 * string streams set to the classic locale, so regional settings do not change the text, whereas
 * case folding follows the C library's current locale. The base has no virtual destructor, so a
 * TString must not be deleted through a base pointer.
 */
#pragma once

#include <cctype>
#include <cstdint>
#include <cwctype>
#include <sstream>
#include <string>
#include <vector>

// The system's one string class: a standard basic string with a few extra
// operations. Wide = UTF-32 user text and paths; narrow = UTF-8 or raw bytes.
template <class T>
class TString : public std::basic_string<T> {
public:
    using base = std::basic_string<T>;
    using size_type = typename base::size_type;
    using base::npos;

    TString() = default;
    TString(const TString&) = default;
    TString(TString&&) noexcept = default;
    TString(const base& s) : base(s) {}  // NOLINT: implicit on purpose
    TString(base&& s) : base(std::move(s)) {}  // NOLINT
    // std::basic_string must not be built from a null pointer, so null becomes the empty string
    // here and in the assignment from a pointer.
    TString(const T* s) : base(s ? s : EmptyLiteral()) {}  // NOLINT
    TString(const T* s, size_type n) : base(s, n) {}
    TString(size_type n, T c) : base(n, c) {}
    template <class It>
    TString(It first, It last) : base(first, last) {}
    explicit TString(const T& c) : base(1, c) {}
    explicit TString(unsigned int v) : base(FromNumber(v)) {}
    explicit TString(unsigned long long v) : base(FromNumber(v)) {}
    // Only the narrow form takes an int: TString<char>(65) gives the text "65", not the letter
    // with that code.
    template <class U = T, class = typename std::enable_if<std::is_same<U, char>::value>::type>
    explicit TString(int v) : base(FromNumber(v)) {}

    TString& operator=(const TString&) = default;
    TString& operator=(TString&&) noexcept = default;
    TString& operator=(const base& s) {
        base::operator=(s);
        return *this;
    }
    TString& operator=(const T* s) {
        base::operator=(s ? s : EmptyLiteral());
        return *this;
    }

    template <class U = T, class = typename std::enable_if<std::is_same<U, char>::value>::type>
    operator const char*() const {  // NOLINT: implicit on purpose (narrow form only)
        return this->c_str();
    }

    static const TString& Empty() {
        static const TString empty;
        return empty;
    }

    TString& ToLower() {
        for (auto& c : *this) {
            // A plain char may be negative, and tolower accepts only EOF or unsigned char values,
            // so byte 0xC3 is passed as 195 rather than -61. Wide characters above 255 are left as
            // they are.
            auto v = static_cast<typename std::make_unsigned<T>::type>(c);
            if (v <= 255) c = static_cast<T>(std::tolower(static_cast<int>(v)));
        }
        return *this;
    }

    TString& ToUpper() {
        for (auto& c : *this) {
            auto v = static_cast<typename std::make_unsigned<T>::type>(c);
            if (v <= 255) c = static_cast<T>(std::toupper(static_cast<int>(v)));
        }
        return *this;
    }

    // Removes leading and trailing blanks and tabs only.
    TString& Trim() {
        const T ws[] = {T(' '), T('\t'), T(0)};
        size_type first = this->find_first_not_of(ws);
        // Text made up of blanks and tabs has no first character to keep and becomes empty.
        // Otherwise "  ab " gives first 2 and last 3, so 2 characters are kept.
        if (first == npos) {
            this->clear();
            return *this;
        }
        size_type last = this->find_last_not_of(ws);
        *this = TString(this->substr(first, last - first + 1));
        return *this;
    }

    // Every search restarts at 0, so replacements combine with their neighbours.
    void Replace(const TString& what, const TString& with) {
        // An empty search text is found at every position, so the loops below would never end.
        if (what.empty()) return;
        size_type pos;
        // Replacing "a" by "aa" takes this branch and turns "aba" into "aabaa". Replacing "aa" by
        // "a" takes the restarting loop at the end and turns "aaaa" into "a".
        if (with.find(what) != npos) {
            // Restarting would find the inserted text again and never end: one
            // pass, each search after the text just inserted.
            for (pos = this->find(what); pos != npos; pos = this->find(what, pos + with.size()))
                this->replace(pos, what.size(), with);
            return;
        }
        while ((pos = this->find(what)) != npos) this->replace(pos, what.size(), with);
    }

    // Each character of separators splits on its own. With skipEmpty false, "a,,b" gives "a", "",
    // "b" and an empty text gives one empty token; with skipEmpty true they give "a", "b" and no
    // token.
    void GetTokens(const TString& separators, std::vector<TString>& tokens, bool skipEmpty) const {
        tokens.clear();
        size_type start = skipEmpty ? this->find_first_not_of(separators) : 0;
        for (;;) {
            size_type sep = start == npos ? npos : this->find_first_of(separators, start);
            if (start == npos && sep == npos) return;
            tokens.push_back(TString(this->substr(start, sep == npos ? npos : sep - start)));
            if (sep == npos) return;
            // After a trailing separator start equals the size, which substr accepts, so "a," ends
            // with an empty token. With skipEmpty the search gives npos and the loop returns.
            start = skipEmpty ? this->find_first_not_of(separators, sep + 1) : sep + 1;
        }
    }

    int compareNoCase(const TString& other) const {
        size_type n = std::min(this->size(), other.size());
        for (size_type i = 0; i < n; ++i) {
            auto a = Fold((*this)[i]);
            auto b = Fold(other[i]);
            if (a != b) return a < b ? -1 : 1;
        }
        // The texts match over their common length, so the shorter one sorts first: "ab" against
        // "ABC" gives -1.
        if (this->size() == other.size()) return 0;
        return this->size() < other.size() ? -1 : 1;
    }

    bool HasSubstring(const TString& part) const {
        // Going through c_str() cuts both copies at their first NUL. An empty part is found in any
        // text.
        TString text(this->c_str());
        TString p(part.c_str());
        for (auto& c : text) c = ByteLower(c);
        for (auto& c : p) c = ByteLower(c);
        return text.find(p) != npos;
    }

    // Wraps modulo 2^32. For "a" the result is 5381 * 33 + 97 = 177670. Case matters, and
    // std::hash below computes its value separately.
    uint32_t GetHashCode() const {
        uint32_t h = 5381;
        for (T c : *this) h = h * 33u + static_cast<uint32_t>(c);
        return h;
    }

    int32_t ToInt32() const { return Parse<int32_t>(); }
    uint32_t ToUint32() const { return Parse<uint32_t>(); }
    uint64_t ToUint64() const { return Parse<uint64_t>(); }

private:
    static const T* EmptyLiteral() {
        static const T z[1] = {T(0)};
        return z;
    }

    template <class N>
    static base FromNumber(N v) {
        std::basic_ostringstream<T> os;
        os.imbue(std::locale::classic());
        os << v;
        return os.str();
    }

    template <class N>
    N Parse() const {
        // Reads a leading number and ignores what follows, so "12 px" gives 12. Text without a
        // number and a value out of range for N both give 0, which callers cannot tell from a real
        // 0.
        N v = 0;
        std::basic_istringstream<T> is(*this);
        is.imbue(std::locale::classic());
        is >> v;
        if (is.fail()) return 0;
        return v;
    }

    static T ByteLower(T c) {
        auto v = static_cast<typename std::make_unsigned<T>::type>(c);
        if (v <= 255) return static_cast<T>(std::tolower(static_cast<int>(v)));
        return c;
    }

    // Narrow: tolower of the signed byte value; wide: towlower compared unsigned.
    // glibc's tolower maps negative chars to their unsigned folding; keep them negative.
    static long long Fold(char c) {
        const int v = static_cast<signed char>(c);
        return v < 0 ? v : std::tolower(v);
    }
    static long long Fold(wchar_t c) {
        return static_cast<long long>(static_cast<uint32_t>(std::towlower(static_cast<wint_t>(c))));
    }
};

using TStringA = TString<char>;
using TStringW = TString<wchar_t>;

namespace std {
template <class T>
struct hash<TString<T>> {
    size_t operator()(const TString<T>& s) const noexcept { return hash<basic_string<T>>()(s); }
};
}  // namespace std

namespace Toolkit {

// Number <-> text conversions. A failed parse leaves the target as it was.
class StringConvert {
public:
    template <class T, class N>
    static bool Read(const TString<T>& s, N& target) {
        std::basic_istringstream<T> is(s);
        is.imbue(std::locale::classic());
        // Parsed into a local first, because a failed extraction may itself store 0 or a limit
        // value in its argument. A value set before the call thus serves as the default.
        N v{};
        if (is >> v) target = v;
        return true;
    }
    template <class T>
    static bool ToInt32(const TString<T>& s, int& v) { return Read(s, v); }
    template <class T>
    static bool ToUint32(const TString<T>& s, unsigned& v) { return Read(s, v); }
    template <class T>
    static bool ToInt64(const TString<T>& s, long long& v) { return Read(s, v); }
    template <class T>
    static bool ToUint64(const TString<T>& s, unsigned long long& v) { return Read(s, v); }
    template <class T>
    static bool ToDouble(const TString<T>& s, double& v) { return Read(s, v); }

    template <class T, class N>
    static TString<T> Format(N v) {
        std::basic_ostringstream<T> os;
        os.imbue(std::locale::classic());
        os << v;
        return TString<T>(os.str());
    }
    static TString<char> StringFromInt32(int v) { return Format<char>(v); }
    static TString<char> StringFromUint32(unsigned v) { return Format<char>(v); }
    static TString<char> StringFromInt64(long long v) { return Format<char>(v); }
    static TString<char> StringFromUInt64(unsigned long long v) { return Format<char>(v); }
    // Streams print doubles with 6 significant digits unless told otherwise: 1234567.0 becomes
    // "1.23457e+06".
    static TString<char> StringFromDouble(double v) { return Format<char>(v); }
    static TString<wchar_t> UStringFromInt32(int v) { return Format<wchar_t>(v); }
    static TString<wchar_t> UStringFromUint32(unsigned v) { return Format<wchar_t>(v); }
    static TString<wchar_t> UStringFromInt64(long long v) { return Format<wchar_t>(v); }
    static TString<wchar_t> UStringFromUInt64(unsigned long long v) { return Format<wchar_t>(v); }
    static TString<wchar_t> UStringFromDouble(double v) { return Format<wchar_t>(v); }

    // The last n non-blank characters, in their original order.
    static TString<wchar_t> GetCharactersFromRight(const TString<wchar_t>& s, unsigned n) {
        TString<wchar_t> taken;
        for (auto it = s.rbegin(); it != s.rend() && taken.size() < n; ++it) {
            // Scanning from the end and inserting at the front restores the order: "12 345" with n
            // = 4 gives "2345". Only the space is skipped; tabs count as characters.
            if (*it != L' ') taken.insert(taken.begin(), *it);
        }
        // The result is NUL-terminated text: it ends at a NUL among the taken characters.
        return TString<wchar_t>(taken.c_str());
    }
};

}  // namespace Toolkit
