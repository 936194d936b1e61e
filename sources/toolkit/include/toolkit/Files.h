#pragma once

#include <memory>
#include <vector>

#include "toolkit/TString.h"

class wxFFile;
class wxTextFile;
class wxInputStream;
class wxTextInputStream;

namespace Toolkit {

// A file opened with an fopen mode; text is written as UTF-8.
class FFile {
public:
    FFile();
    ~FFile();
    FFile(const FFile&) = delete;
    FFile& operator=(const FFile&) = delete;

    bool Open(const TString<wchar_t>& path, const TString<wchar_t>& mode);
    // Opens `path` for writing as a file of this user only (mode 0600), created or
    // truncated, never through a symbolic link and never a file someone else owns
    // or that has other names: safe for fixed names in shared directories.
    bool CreatePrivate(const TString<wchar_t>& path);
    bool IsOpened() const;
    bool Close();
    bool Read(void* buffer, unsigned int count);
    void Write(const TString<wchar_t>& text);
    bool Flush();
    bool Seek(long long offset, bool fromStart);
    bool SeekEnd(long long offset);
    long long GetOffset() const;
    long long GetLength() const;
    bool IsEOF() const;

    static bool Exists(const TString<wchar_t>& path);

private:
    std::unique_ptr<wxFFile> m_file;
};

// A whole text file in memory as lines. A byte-order mark selects UTF-8, UTF-16
// or UTF-32; without one the text is taken as UTF-8.
class TextFile {
public:
    TextFile();
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool Open(const TString<wchar_t>& path);
    TString<wchar_t> GetFirstLine();
    TString<wchar_t> GetNextLine();
    bool Eof() const;
    bool Close();
    void AddLine(const TString<wchar_t>& text);
    bool Write();
    void Clear();

private:
    std::unique_ptr<wxTextFile> m_file;
    size_t m_current = 0;
};

// Lists, creates and removes. Filters are wildcards (`*`, `?`, case-sensitive);
// hidden entries are never listed.
class Directory {
public:
    // An empty path means the directory of the executable.
    explicit Directory(const TString<wchar_t>& path);

    int GetFiles(const TString<wchar_t>& filter, std::vector<TString<wchar_t>>& names) const;
    int GetDirectories(const TString<wchar_t>& filter, std::vector<TString<wchar_t>>& names) const;

    static int EnumFilePaths(std::vector<TString<wchar_t>>& names, const TString<wchar_t>& directory,
                             const TString<wchar_t>& filter);
    static bool Exist(const TString<wchar_t>& path);
    static bool Create(const TString<wchar_t>& path);
    static bool RemoveFile(const TString<wchar_t>& path);

private:
    TString<wchar_t> m_path;
};

// An owned wxWidgets input stream.
class InputStream {
public:
    explicit InputStream(wxInputStream* stream);
    virtual ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    operator wxInputStream*() const { return m_stream; }  // NOLINT: implicit on purpose

protected:
    wxInputStream* m_stream;
};

// Reads words from an owned input stream.
class TextInputStream : public InputStream {
public:
    explicit TextInputStream(wxInputStream* stream);
    ~TextInputStream() override;
    TextInputStream& operator>>(TString<wchar_t>& word);

private:
    std::unique_ptr<wxTextInputStream> m_reader;
};

}  // namespace Toolkit
