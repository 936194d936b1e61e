// Every encoder on arbitrary input, with the round trips that must hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/Encoders.h"
#include "toolkit/UTF8.h"

using namespace Toolkit;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "fuzz_encoders: %s\n", what);
        abort();
    }
}

std::string BytesOf(const smart_ptr<Bytes>& b) {
    unsigned char* data = nullptr;
    unsigned n = 0;
    if (!b->GetBytes(&data, &n)) return std::string();
    std::string s(reinterpret_cast<char*>(data), n);
    delete[] data;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TString<char> raw(reinterpret_cast<const char*>(data), size);
    const unsigned first = size > 0 ? data[0] : 0;
    const unsigned lineLength = size > 1 ? data[1] : 0;

    // UTF-8: a decoded text encodes back to the bytes up to the first zero.
    const TString<wchar_t> wide = UTF8::ToUNICODE(raw);
    if (!wide.empty()) Check(UTF8::ToUTF8(wide) == TString<char>(raw.c_str()), "utf8 round trip");
    (void)UTF8::HasToBeUTF8(wide);

    // The raw bytes as code points (any 32-bit values) must never break the encoders.
    TString<wchar_t> codepoints;
    for (size_t i = 0; i + 3 < size; i += 4) {
        uint32_t c = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (static_cast<uint32_t>(data[i + 3]) << 24);
        codepoints.push_back(static_cast<wchar_t>(c));
    }
    (void)UTF8::ToUTF8(codepoints);
    (void)UTF7::ToUTF7(codepoints);
    (void)QP::ToQP(codepoints, first, lineLength);

    // Base64: decoding anything works; encode then decode gives the bytes back.
    smart_ptr<Bytes> decoded = B64::ToB64(UTF7::ToUNICODE(raw));
    Check(decoded.IsValid(), "b64 handle");
    smart_ptr<Bytes> original(new Bytes(data, static_cast<unsigned>(size)));
    TString<wchar_t> text = B64::ToUNICODE(original);
    Check(text.size() == (size + 2) / 3 * 4, "b64 length");
    Check(BytesOf(B64::ToB64(text)) == std::string(raw), "b64 round trip");

    // Quoted-printable: decoding anything works; valid text survives encoding with breaks.
    (void)QP::ToUNICODE(UTF7::ToUNICODE(raw));
    if (!wide.empty()) {
        Check(QP::ToUNICODE(QP::ToQP(wide)) == wide, "qp round trip");
        Check(QP::ToUNICODE(QP::ToQP(wide, first, lineLength)) == wide, "qp round trip with breaks");
    }
    (void)QP::HasToBeQP(raw, first, lineLength, (first & 1) != 0);
    (void)QP::HasToBeQP(wide, first, lineLength, false);

    Check(UTF7::ToUNICODE(raw).size() == TString<char>(raw.c_str()).size(), "utf7 length");
    return 0;
}
