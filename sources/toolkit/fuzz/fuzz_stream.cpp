// Reads an arbitrary file as a sequence of record items; the first byte picks
// the order. Every read must end in a result code, never a crash, a huge
// allocation or a read past the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/Bytes.h"
#include "toolkit/Stream.h"
#include "toolkit/UTF8.h"

using namespace Toolkit;

namespace {

// The process id keeps fuzzers running in parallel off each other's file; within one process each
// run overwrites the same path.
const std::string& FuzzFile() {
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-stream-" + std::to_string(getpid()) + ".bin";
        return p;
    }();
    return path;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "fuzz_stream: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t plan = data[0];
    FILE* f = fopen(FuzzFile().c_str(), "wb");
    if (!f) return 0;
    fwrite(data + 1, 1, size - 1, f);
    // Closing flushes the buffered bytes, so it has to come before the reader opens the file.
    fclose(f);

    const TString<wchar_t> path = UTF8::ToUNICODE(TString<char>(FuzzFile()));
    FSInputSerializer in(path);
    IStream& s = in.GetStream();
    Check(s.Length() == size - 1, "length");
    // The step limit ends the run even if reads keep returning codes that do not count as
    // failures.
    for (int step = 0; step < 64; ++step) {
        uint32_t rc = 0;
        // Two bits of the plan per step, lowest first, repeating every four steps: 0xE4 gives 0,
        // 1, 2, 3, so a string, a number, a buffer, a block, then the string again.
        switch ((plan >> ((step % 4) * 2)) & 3) {
            case 0: {
                TString<wchar_t> text(L"before");
                rc = s.Read(text);
                // The preset text shows whether a read without a result touched its target. A
                // delivered string is held to four input bytes per character: 10 characters need a
                // size of at least 40.
                if (StreamFailed(rc) || rc == STREAM_NOTHING) Check(text == L"before", "failed string read changed the target");
                else Check(text.size() * 4 <= size, "string longer than the file");
                break;
            }
            case 1: {
                unsigned v = 0;
                rc = s.Read(v);
                break;
            }
            case 2: {
                Bytes b;
                rc = in.Deserialize(b);
                Check(b.GetSize() <= size, "buffer longer than the file");
                if (StreamFailed(rc)) Check(b.GetSize() == 0, "failed buffer not empty");
                break;
            }
            case 3: {
                unsigned char block[7];
                rc = s.Read(block, sizeof block);
                break;
            }
        }
        // The first failure ends the sequence; nothing is read after it.
        if (StreamFailed(rc)) break;
    }
    return 0;
}
