#!/usr/bin/env bash
# Signs one Windows executable in place with an Authenticode SHA-256 signature (osslsigncode).
# make-installer.cmake runs it on the program, and makensis on the uninstaller and the installer.
#   sign.sh <file.exe>
# From the environment, so that nothing secret is on a command line that ps shows:
#   ROVAROV_SIGN_PKCS12         the certificate and its key (PKCS#12)
#   ROVAROV_SIGN_PASSWORD_FILE  a file holding the password, or else
#   ROVAROV_SIGN_PASSWORD       the password itself (neither: a PKCS#12 without password)
#   ROVAROV_SIGN_TIMESTAMP_URL  optional RFC 3161 time-stamp server
#   ROVAROV_SIGN_DESCRIPTION    the program's name in the signature
#   OSSLSIGNCODE                the tool (default: osslsigncode on PATH)
set -euo pipefail
file=${1:?usage: sign.sh <file.exe>}
: "${ROVAROV_SIGN_PKCS12:?sign.sh: ROVAROV_SIGN_PKCS12 is not set}"
tool=${OSSLSIGNCODE:-osslsigncode}

args=(sign -pkcs12 "$ROVAROV_SIGN_PKCS12" -h sha256)
[ -n "${ROVAROV_SIGN_DESCRIPTION:-}" ] && args+=(-n "$ROVAROV_SIGN_DESCRIPTION")
[ -n "${ROVAROV_SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$ROVAROV_SIGN_TIMESTAMP_URL")

signed="$file.signing"
rm -f "$signed"
trap 'rm -f "$signed"' EXIT
# -readpass takes a file: the password reaches it through a pipe that printf (a shell built-in,
# so no process of its own) writes, never through an argument.
if [ -n "${ROVAROV_SIGN_PASSWORD_FILE:-}" ]; then
  "$tool" "${args[@]}" -readpass "$ROVAROV_SIGN_PASSWORD_FILE" -in "$file" -out "$signed" >/dev/null
elif [ -n "${ROVAROV_SIGN_PASSWORD:-}" ]; then
  "$tool" "${args[@]}" -readpass <(printf '%s' "$ROVAROV_SIGN_PASSWORD") -in "$file" -out "$signed" >/dev/null
else
  "$tool" "${args[@]}" -in "$file" -out "$signed" >/dev/null
fi
mv -f "$signed" "$file"
echo "signed $(basename "$file")"
