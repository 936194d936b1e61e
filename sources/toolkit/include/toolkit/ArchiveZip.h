#pragma once

#include <map>
#include <memory>
#include <vector>

#include <wx/zipstrm.h>

#include "toolkit/Files.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

class wxTextInputStream;

namespace Toolkit {

namespace ArchiveEntriesFlags {
// Bit set: 1 leaves directories out, 2 leaves files out.
enum ArchiveEntriesType { FilesOnly = 1, DirectoriesOnly = 2 };
}  // namespace ArchiveEntriesFlags

// One entry's description as the archive holds it.
class ArchiveZipEntry : public wxZipEntry {
public:
    explicit ArchiveZipEntry(const wxZipEntry& entry) : wxZipEntry(entry) {}
};

// The archive's one reading position, over an owned wxZipInputStream.
class ZipInputStream : public InputStream {
public:
    explicit ZipInputStream(wxZipInputStream* stream);
    ~ZipInputStream() override;

    operator wxZipInputStream*() const;  // NOLINT: implicit on purpose
    bool IsOk() const;
    bool CanRead() const;

    // The next line of the current entry, without its line end. A last line
    // without a line end is delivered too.
    bool ReadLine(TString<wchar_t>& line);
    // The next word, delimited by blanks and tabs.
    ZipInputStream& operator>>(TString<wchar_t>& word);
    // Appends every remaining byte of the current entry.
    void operator>>(std::vector<unsigned char>& bytes);

    // Positions the stream on `entry`; false when it cannot be opened, and
    // then nothing is read until another entry is opened.
    bool OpenEntry(wxZipEntry& entry);
    // No entry: reads deliver nothing until the next OpenEntry.
    void DropEntry();

private:
    wxZipInputStream* Zip() const;
    wxTextInputStream& Reader();

    // One text reader per entry, so that a byte-order mark seen on the first
    // line still governs the later ones.
    std::unique_ptr<wxTextInputStream> m_reader;
    bool m_hasEntry = true;  // false after an entry failed to open
};

class ArchiveZip {
public:
    using EntryMap = std::map<TString<wchar_t>, smart_ptr<ArchiveZipEntry>>;

    ArchiveZip();
    virtual ~ArchiveZip();
    ArchiveZip(const ArchiveZip&) = delete;
    ArchiveZip& operator=(const ArchiveZip&) = delete;

    void Open(const TString<wchar_t>& path);
    void Close();
    // Number of entries listed, or -1 when the archive cannot be read.
    int EntriesList(EntryMap& entries, const TString<wchar_t>& filter, ArchiveEntriesFlags::ArchiveEntriesType type);
    smart_ptr<ZipInputStream> GetZipInputStream(smart_ptr<ArchiveZipEntry> entry);

private:
    smart_ptr<ZipInputStream> m_stream;
};

}  // namespace Toolkit
