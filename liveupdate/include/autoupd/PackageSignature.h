#pragma once

#include <string>
#include <vector>

namespace LiveUpdateLib {

// The Ed25519 signature of an update package. The signed message binds the
// package's bytes to the description that offers it:
//   lower-case hex SHA-256 of the package "\n" name "\n" version "\n"
// so that an older signed package cannot be offered as a newer version.
class PackageSignature {
public:
    enum Result { Valid, NoKey, Missing, Malformed, Unreadable, Mismatch };

    // Base64 of the raw 32-byte public key; false (and no key) when it is not one.
    bool SetPublicKey(const std::string& base64);
    bool HasKey() const { return !m_key.empty(); }

    Result Verify(const std::string& packagePath, const std::string& name, const std::string& version,
                  const std::string& signatureBase64) const;

    static bool FileSha256(const std::string& path, std::string& hex);
    static std::string SignedMessage(const std::string& hexDigest, const std::string& name,
                                     const std::string& version);
    static bool DecodeBase64(const std::string& text, std::vector<unsigned char>& out);

private:
    std::vector<unsigned char> m_key;
};

}  // namespace LiveUpdateLib
