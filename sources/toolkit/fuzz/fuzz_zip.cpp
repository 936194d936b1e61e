// Opens an arbitrary file as a zip archive (an update package or an
// appearance pack from outside): listing and reading every entry must end in
// a result, never a crash or an unbounded allocation.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/log.h>

#include "toolkit/ArchiveZip.h"
#include "toolkit/UTF8.h"

using namespace Toolkit;

namespace {

const std::string& FuzzFile() {
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-zip-" + std::to_string(getpid()) + ".zip";
    }();
    return path;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "fuzz_zip: %s\n", what);
        abort();
    }
}

}  // namespace

// Byte 0 picks the listing (all, files only, directories only, a prefix) and
// how entries are read (bytes, lines, words); the rest is the archive.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static wxLogNull quiet;  // wx reports broken archives through its log
    const uint8_t plan = data[0];
    FILE* f = fopen(FuzzFile().c_str(), "wb");
    if (!f) return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    static const ArchiveEntriesFlags::ArchiveEntriesType types[] = {
        ArchiveEntriesFlags::ArchiveEntriesType(0), ArchiveEntriesFlags::FilesOnly,
        ArchiveEntriesFlags::DirectoriesOnly, ArchiveEntriesFlags::ArchiveEntriesType(0)};
    const TString<wchar_t> filter = (plan & 3) == 3 ? TString<wchar_t>(L"skin/*") : TString<wchar_t>(L"*.*");

    ArchiveZip zip;
    zip.Open(UTF8::ToUNICODE(TString<char>(FuzzFile())));
    ArchiveZip::EntryMap entries;
    const int count = zip.EntriesList(entries, filter, types[plan & 3]);
    Check(count == -1 || count == static_cast<int>(entries.size()), "count differs from the list");
    unsigned opened = 0;
    for (auto& entry : entries) {
        if (++opened > 16) break;
        if (entry.first.empty()) continue;
        smart_ptr<ZipInputStream> in = zip.GetZipInputStream(entry.second);
        if (!in.IsValid()) continue;
        switch ((plan >> 2) & 3) {
            case 0: {
                std::vector<unsigned char> bytes;
                *in >> bytes;
                break;
            }
            case 1: {
                TString<wchar_t> line;
                for (int i = 0; i < 256 && in->ReadLine(line); ++i) {
                }
                break;
            }
            default: {
                TString<wchar_t> word;
                for (int i = 0; i < 256; ++i) {
                    *in >> word;
                    if (word.empty()) break;
                }
                break;
            }
        }
    }
    zip.Close();
    unlink(FuzzFile().c_str());
    return 0;
}
