/*
 * Lists and reads the entries of a zip file through wxWidgets. ArchiveZip opens the file as one
 * stream, EntriesList walks its entries into a map, and GetZipInputStream moves that same stream
 * to a chosen entry for the caller to read as lines, words or bytes. The stream is shared, so
 * opening another entry changes what handles given out earlier will read. The read methods deliver
 * data only while m_hasEntry records an opened entry.
 */
#include "toolkit/ArchiveZip.h"

#include <wx/strconv.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include "toolkit/Assert.h"
#include "toolkit/Logger.h"

namespace Toolkit {

namespace {
TString<wchar_t> ToWide(const wxString& s) { return TString<wchar_t>(s.ToStdWstring()); }
}  // namespace

ZipInputStream::ZipInputStream(wxZipInputStream* stream) : InputStream(stream) {}

ZipInputStream::~ZipInputStream() { m_reader.reset(); }

wxZipInputStream* ZipInputStream::Zip() const { return static_cast<wxZipInputStream*>(m_stream); }

ZipInputStream::operator wxZipInputStream*() const { return Zip(); }

bool ZipInputStream::IsOk() const { return Zip() && Zip()->IsOk(); }

bool ZipInputStream::CanRead() const { return Zip() && Zip()->CanRead(); }

wxTextInputStream& ZipInputStream::Reader() {
    if (!m_reader) m_reader.reset(new wxTextInputStream(*Zip(), wxT(" \t"), wxConvAuto()));
    return *m_reader;
}

bool ZipInputStream::OpenEntry(wxZipEntry& entry) {
    // A reader serves one entry: wxConvAuto settles the encoding from the first bytes it sees, so
    // an old reader would carry its choice into the next entry.
    m_reader.reset();
    m_hasEntry = Zip() && Zip()->OpenEntry(entry);
    return m_hasEntry;
}

void ZipInputStream::DropEntry() {
    m_reader.reset();
    m_hasEntry = false;
}

bool ZipInputStream::ReadLine(TString<wchar_t>& line) {
    if (!Zip() || !m_hasEntry) {
        line.clear();
        return false;
    }
    wxString text = Reader().ReadLine();
    wxStreamError state = Zip()->GetLastError();
    // A last line without a newline arrives together with end of file and is still returned: for
    // "a", newline, "b" the calls give "a", "b" and then false. An empty line in the middle leaves
    // no error state and counts as a line.
    if (state == wxSTREAM_NO_ERROR || (state == wxSTREAM_EOF && !text.empty())) {
        line = ToWide(text);
        return true;
    }
    line.clear();
    return false;
}

ZipInputStream& ZipInputStream::operator>>(TString<wchar_t>& word) {
    if (!Zip() || !m_hasEntry) {
        word.clear();
    } else {
        wxString w;
        Reader() >> w;
        word = ToWide(w);
    }
    return *this;
}

void ZipInputStream::operator>>(std::vector<unsigned char>& bytes) {
    if (!Zip() || !m_hasEntry) return;
    unsigned char buffer[8192];
    while (Zip()->IsOk()) {
        Zip()->Read(buffer, sizeof buffer);
        // Read may deliver less than the buffer holds, so only LastRead bytes are appended. Bytes
        // already in the vector stay.
        size_t n = Zip()->LastRead();
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

ArchiveZip::ArchiveZip() = default;

ArchiveZip::~ArchiveZip() { Close(); }

void ArchiveZip::Open(const TString<wchar_t>& path) {
    if (m_stream.IsValid()) {
        ASSERT(false);
        Close();
    }
    // With glibc the "e" sets close-on-exec, so programs started later do not inherit the file.
    wxFFileInputStream* file = new wxFFileInputStream(wxString(path), wxT("rbe"));
    // The zip stream takes ownership of file because it is passed as a pointer.
    m_stream = new ZipInputStream(new wxZipInputStream(file, wxConvLocal));
}

// Drops only this object's handle; a caller still holding one keeps the stream alive.
void ArchiveZip::Close() { m_stream = smart_ptr<ZipInputStream>(); }

int ArchiveZip::EntriesList(EntryMap& entries, const TString<wchar_t>& filter,
                            ArchiveEntriesFlags::ArchiveEntriesType type) {
    entries.clear();
    if (!m_stream.IsValid() || !m_stream->IsOk()) {
        TK_LOG(0, L"  archive is not valid! ");
        ASSERT(false);
        return -1;
    }
    if (!m_stream->CanRead()) {
        TK_LOG(0, L"  archive format can't be read! ");
        ASSERT(false);
        return -1;
    }
    const bool all = filter.empty() || filter == L"*.*";
    // Only the text before the last "*" is compared, without regard to case: "img*.png" gives the
    // prefix "img". A filter without a star is a prefix as a whole.
    size_t star = filter.rfind(L'*');
    const TString<wchar_t> prefix(star == TString<wchar_t>::npos ? filter : TString<wchar_t>(filter.substr(0, star)));

    wxZipInputStream* zip = *m_stream;
    for (std::unique_ptr<wxZipEntry> entry(zip->GetNextEntry()); entry; entry.reset(zip->GetNextEntry())) {
        const bool directory = entry->IsDir();
        if ((type & ArchiveEntriesFlags::DirectoriesOnly) && !directory) continue;
        if ((type & ArchiveEntriesFlags::FilesOnly) && directory) continue;
        // Internal names use "/" and end with "/" for directories.
        TString<wchar_t> name = ToWide(entry->GetInternalName());
        if (directory && (name.empty() || name.back() != L'/')) name += L'/';
        if (!all) {
            if (name.size() < prefix.size()) continue;
            if (TString<wchar_t>(name.substr(0, prefix.size())).compareNoCase(prefix) != 0) continue;
        }
        entries.emplace(name, smart_ptr<ArchiveZipEntry>(new ArchiveZipEntry(*entry)));
    }
    return static_cast<int>(entries.size());
}

smart_ptr<ZipInputStream> ArchiveZip::GetZipInputStream(smart_ptr<ArchiveZipEntry> entry) {
    if (!m_stream.IsValid()) {
        ASSERT(false);
        return m_stream;
    }
    // After a null entry or a failed open the returned handle is still valid, but m_hasEntry is
    // false, so reads through it give nothing.
    if (!entry.IsValid()) {
        ASSERT(false);
        m_stream->DropEntry();  // not the rest of whatever entry was read before
    } else if (!m_stream->OpenEntry(*entry)) {
        ASSERT(false);
    }
    return m_stream;
}

}  // namespace Toolkit
