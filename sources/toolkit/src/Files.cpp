/*
 * Wraps wxWidgets' files, text files, directory listings and input streams behind the toolkit's
 * string type. FFile works on an open byte stream and writes text as UTF-8, while TextFile loads a
 * file into memory and moves a line cursor, m_current, over it. The directory listings share one
 * helper that returns bare names. Failures come back as false, -1, an empty string or an empty
 * list, mostly with wxWidgets' own messages silenced through wxLogNull.
 */
#include "toolkit/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stream.h>
#include <wx/textfile.h>
#include <wx/txtstrm.h>

#include "toolkit/PathManager.h"
#include "toolkit/UTF8.h"
#include "WxWide.h"

namespace Toolkit {

namespace {

// An empty result means that neither the path manager nor /proc could tell the folder.
TString<wchar_t> ExecutableDirectory() {
    smart_ptr<PathManager> paths = PathManager::GetInstance();
    if (paths.IsValid()) return paths->GetApplicationPath();
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return TString<wchar_t>();
    std::string exe(buf, static_cast<size_t>(n));
    return UTF8::ToUNICODE(exe.substr(0, exe.rfind('/')));
}

// Replaces the contents of names and returns their number. The names carry no directory part.
// wxDIR_HIDDEN is not among the flags passed in, so a filter such as "*" leaves out names that
// start with a dot.
int List(const TString<wchar_t>& directory, const TString<wchar_t>& filter, int flags,
         std::vector<TString<wchar_t>>& names) {
    names.clear();
    wxLogNull quiet;  // a missing directory simply lists nothing
    wxDir dir;
    if (!wxDir::Exists(wxString(directory)) || !dir.Open(wxString(directory))) return 0;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxString(filter), flags); more; more = dir.GetNext(&name)) {
        names.push_back(Wide(name));
    }
    return static_cast<int>(names.size());
}

}  // namespace

// ---- FFile
// Failures are reported by results only; wxWidgets' own error messages are kept
// out of the log (the log writer itself writes through FFile).

FFile::FFile() : m_file(new wxFFile()) {}
FFile::~FFile() = default;

bool FFile::Open(const TString<wchar_t>& path, const TString<wchar_t>& mode) {
    wxLogNull quiet;
    if (m_file->IsOpened()) m_file->Close();
    // "e": close-on-exec, so started programs do not inherit the file.
    return m_file->Open(wxString(path), wxString(mode) + wxT("e"));
}

// Opens a file for writing that this user alone can read, either new or emptied. O_EXCL makes the
// first open fail if the name exists in any form, even as a symbolic link, and the second open
// then decides whether that file may be reused.
bool FFile::CreatePrivate(const TString<wchar_t>& path) {
    if (m_file->IsOpened()) m_file->Close();
    const std::string p = UTF8::ToUTF8(path);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Reuse an earlier file only when it is a plain file of ours with no other name.
        fd = open(p.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        // The checks use the open descriptor, so they concern the very file that will be written,
        // even if the path changes meanwhile. The order matters: the file is emptied after type,
        // owner and link count have passed.
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
                        ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    // Unlike fopen, fdopen with "w" does not truncate. Once it succeeds the descriptor belongs to
    // fp, and after Attach fp belongs to m_file.
    FILE* fp = fdopen(fd, "w");
    if (!fp) {
        close(fd);
        return false;
    }
    m_file->Attach(fp, wxString(path));
    return true;
}

bool FFile::IsOpened() const { return m_file->IsOpened(); }
bool FFile::Close() {
    wxLogNull quiet;
    return m_file->Close();
}

// True when at least one byte arrived, so a short read near the end of the file also counts as
// success.
bool FFile::Read(void* buffer, unsigned int count) {
    if (!m_file->IsOpened() || count == 0) return false;
    wxLogNull quiet;
    return m_file->Read(buffer, count) > 0;
}

// A text that converts to no bytes is skipped, and a failed write is not reported.
void FFile::Write(const TString<wchar_t>& text) {
    if (!m_file->IsOpened()) return;
    wxLogNull quiet;
    const std::string bytes = UTF8::ToUTF8(text);
    if (!bytes.empty()) m_file->Write(bytes.data(), bytes.size());
}

bool FFile::Flush() {
    wxLogNull quiet;
    return m_file->IsOpened() && m_file->Flush();
}

bool FFile::Seek(long long offset, bool fromStart) {
    wxLogNull quiet;
    return m_file->IsOpened() && m_file->Seek(offset, fromStart ? wxFromStart : wxFromCurrent);
}

bool FFile::SeekEnd(long long offset) {
    wxLogNull quiet;
    return m_file->IsOpened() && m_file->Seek(offset, wxFromEnd);
}

long long FFile::GetOffset() const {
    wxLogNull quiet;
    return m_file->IsOpened() ? static_cast<long long>(m_file->Tell()) : -1;
}

long long FFile::GetLength() const {
    wxLogNull quiet;
    return m_file->IsOpened() ? static_cast<long long>(m_file->Length()) : -1;
}
// A file that is not open counts as ended, which lets read loops stop.
bool FFile::IsEOF() const { return !m_file->IsOpened() || m_file->Eof(); }

bool FFile::Exists(const TString<wchar_t>& path) { return wxFileExists(wxString(path)); }

// ---- TextFile

TextFile::TextFile() : m_file(new wxTextFile()) {}
TextFile::~TextFile() = default;

bool TextFile::Open(const TString<wchar_t>& path) {
    wxLogNull quiet;
    if (m_file->IsOpened()) m_file->Close();
    m_current = 0;
    return m_file->Open(wxString(path));  // wxConvAuto: BOM, else UTF-8
}

TString<wchar_t> TextFile::GetFirstLine() {
    m_current = 0;
    if (m_file->GetLineCount() == 0) return TString<wchar_t>();
    return Wide(m_file->GetLine(0));
}

TString<wchar_t> TextFile::GetNextLine() {
    if (m_current < m_file->GetLineCount()) ++m_current;
    if (m_current >= m_file->GetLineCount()) return TString<wchar_t>();
    return Wide(m_file->GetLine(m_current));
}

bool TextFile::Eof() const { return m_current >= m_file->GetLineCount(); }

bool TextFile::Close() {
    m_current = 0;
    return m_file->Close();
}

void TextFile::AddLine(const TString<wchar_t>& text) { m_file->AddLine(wxString(text), wxTextFileType_Unix); }

// wxTextFileType_None keeps the line ending that each line already has. AddLine and Clear change
// the lines in memory; the disk is changed here.
bool TextFile::Write() {
    wxLogNull quiet;
    return m_file->IsOpened() && m_file->Write(wxTextFileType_None, wxConvUTF8);
}

void TextFile::Clear() {
    m_file->Clear();
    m_current = 0;
}

// ---- Directory

Directory::Directory(const TString<wchar_t>& path) : m_path(path.empty() ? ExecutableDirectory() : path) {}

int Directory::GetFiles(const TString<wchar_t>& filter, std::vector<TString<wchar_t>>& names) const {
    return List(m_path, filter, wxDIR_FILES, names);
}

int Directory::GetDirectories(const TString<wchar_t>& filter, std::vector<TString<wchar_t>>& names) const {
    return List(m_path, filter, wxDIR_DIRS, names);
}

// Lists files and folders together. Despite the name the entries are bare names, not joined with
// the directory, and an empty directory lists nothing instead of falling back to the executable's
// folder.
int Directory::EnumFilePaths(std::vector<TString<wchar_t>>& names, const TString<wchar_t>& directory,
                             const TString<wchar_t>& filter) {
    return List(directory, filter, wxDIR_FILES | wxDIR_DIRS, names);
}

bool Directory::Exist(const TString<wchar_t>& path) { return wxDirExists(wxString(path)); }

// The answer comes from looking for the folder afterwards, so one that already existed counts as
// success.
bool Directory::Create(const TString<wchar_t>& path) {
    if (path.empty()) return false;
    TString<wchar_t> full = path;
    if (full.back() != L'/') full.push_back(L'/');
    wxFileName::Mkdir(wxString(full), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    return wxDirExists(wxString(full));
}

bool Directory::RemoveFile(const TString<wchar_t>& path) {
    wxLogNull quiet;
    return wxRemoveFile(wxString(path));
}

// ---- Streams

InputStream::InputStream(wxInputStream* stream) : m_stream(stream) {}
// The stream passed to the constructor is owned and deleted here.
InputStream::~InputStream() { delete m_stream; }

TextInputStream::TextInputStream(wxInputStream* stream)
    : InputStream(stream), m_reader(stream ? new wxTextInputStream(*stream) : nullptr) {}

// The reader refers to the stream, so it goes before the base class deletes that stream.
TextInputStream::~TextInputStream() { m_reader.reset(); }

// Without a stream there is no reader, and word keeps its old value.
TextInputStream& TextInputStream::operator>>(TString<wchar_t>& word) {
    if (m_reader) word = Wide(m_reader->ReadWord());
    return *this;
}

}  // namespace Toolkit
