#!/usr/bin/env bash
# Signs an update package and writes its update description.
#
#   sign-package.sh keygen KEY             new Ed25519 private key (PEM, mode 0600); prints the public key
#   sign-package.sh pubkey KEY             prints the public key as the engine's settings want it (base64)
#   sign-package.sh sign KEY PACKAGE VERSION [DESCRIPTION]
#                                          writes name, version, size, crc and sig lines
#                                          (to DESCRIPTION, or to standard output)
#
# The signature covers the package's SHA-256 with its name and version:
#   <sha256 hex> "\n" <name> "\n" <version> "\n"
set -euo pipefail

usage() { sed -n '2,12p' "$0" >&2; exit 2; }

pubkey() { openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0; echo; }

case "${1:-}" in
  keygen)
    [ $# -eq 2 ] || usage
    (umask 077; openssl genpkey -algorithm ed25519 -out "$2")
    pubkey "$2"
    ;;
  pubkey)
    [ $# -eq 2 ] || usage
    pubkey "$2"
    ;;
  sign)
    [ $# -ge 4 ] && [ $# -le 5 ] || usage
    key=$2 package=$3 version=$4
    name=$(basename "$package")
    if ! [[ $name =~ ^[A-Za-z0-9._-]+$ ]] || [[ $name == *..* ]]; then
      echo "package name must be [A-Za-z0-9._-]+ without \"..\": $name" >&2; exit 1
    fi
    if [[ $version == *'#'* || $version == *$'\n'* ]]; then
      echo "version may not hold \"#\" or a line feed" >&2; exit 1
    fi
    sha=$(openssl dgst -sha256 -r "$package" | cut -d' ' -f1)
    # PYTHON: an interpreter to use in place of the python3 found in PATH
    crc=$("${PYTHON:-python3}" -c 'import sys, zlib
crc = 0
with open(sys.argv[1], "rb") as f:
    for block in iter(lambda: f.read(1 << 20), b""):
        crc = zlib.crc32(block, crc)
print(crc)' "$package")
    size=$(stat -c %s "$package")
    message=$(mktemp)
    trap 'rm -f "$message"' EXIT
    printf '%s\n%s\n%s\n' "$sha" "$name" "$version" > "$message"
    sig=$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$message" | base64 -w0)
    description=$(printf 'name#%s\nversion#%s\nsize#%s\ncrc#%s\nsig#%s\n' "$name" "$version" "$size" "$crc" "$sig")
    if [ $# -eq 5 ]; then printf '%s\n' "$description" > "$5"; else printf '%s\n' "$description"; fi
    ;;
  *) usage ;;
esac
