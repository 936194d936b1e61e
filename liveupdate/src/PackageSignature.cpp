/*
 * Decides whether a package file was signed by the holder of the configured Ed25519 key.
 * SetPublicKey must have succeeded first; Verify then decodes the signature, hashes the file,
 * rebuilds the signed message and checks one against the other. Each failure has its own Result so
 * that the caller can log the reason, and just Valid means acceptance.
 */
#include "autoupd/PackageSignature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace LiveUpdateLib {

namespace {
const size_t kKeySize = 32;
const size_t kSignatureSize = 64;
}  // namespace

bool PackageSignature::DecodeBase64(const std::string& text, std::vector<unsigned char>& out) {
    out.clear();
    std::string clean;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
    }
    if (clean.empty() || clean.size() % 4 != 0) return false;
    // Four characters make three bytes: a 32-byte key is 44 characters with one "=", decoded to 33
    // bytes and cut to 32 below; a 64-byte signature is 88 characters, 66 bytes, less 2.
    out.resize(clean.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                            static_cast<int>(clean.size()));
    if (n < 0) {
        out.clear();
        return false;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t pad = 0;
    if (clean.back() == '=') ++pad;
    if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return true;
}

bool PackageSignature::SetPublicKey(const std::string& base64) {
    std::vector<unsigned char> key;
    if (!DecodeBase64(base64, key) || key.size() != kKeySize) {
        // A failed change drops the earlier key too, so Verify answers NoKey rather than going on
        // with the old one.
        m_key.clear();
        return false;
    }
    m_key = key;
    return true;
}

bool PackageSignature::FileSha256(const std::string& path, std::string& hex) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    unsigned char buf[65536];
    while (ok) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data came: try again instead of failing the
        // package.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n)) == 1;
    }
    close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The caller's string is written only after this point, so a failure leaves it as it was.
    if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return false;
    static const char kHex[] = "0123456789abcdef";
    hex.clear();
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return true;
}

std::string PackageSignature::SignedMessage(const std::string& hexDigest, const std::string& name,
                                            const std::string& version) {
    // The line ends keep the fields apart: name "a1" with version "2" and name "a" with version
    // "12" give different messages.
    return hexDigest + "\n" + name + "\n" + version + "\n";
}

PackageSignature::Result PackageSignature::Verify(const std::string& packagePath, const std::string& name,
                                                  const std::string& version,
                                                  const std::string& signatureBase64) const {
    // The checks that need no file come first, so a package is not hashed when there is no key or
    // usable signature.
    if (m_key.empty()) return NoKey;
    if (signatureBase64.empty()) return Missing;
    std::vector<unsigned char> signature;
    if (!DecodeBase64(signatureBase64, signature) || signature.size() != kSignatureSize) return Malformed;
    std::string digest;
    if (!FileSha256(packagePath, digest)) return Unreadable;
    std::string message = SignedMessage(digest, name, version);

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, m_key.data(), m_key.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, hence the null type, and checks the whole message in one
    // call. A library failure here counts as Mismatch, which refuses the package.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return Mismatch;
    int rc = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                              reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return rc == 1 ? Valid : Mismatch;
}

}  // namespace LiveUpdateLib
