"""Makes a throwaway code-signing certificate and builds a signed installer with it, the way a
release build signs: the certificate through make-installer.cmake's SIGN_PKCS12, the password
only through the environment. The password lives for this run alone and is never printed.
  signed_installer.py <certificate-dir> <cmake> <make-installer.cmake> [-D… arguments]
Leaves <certificate-dir>/signing.pem (the certificate, to verify against) and signing.p12."""
import os
import secrets
import subprocess
import sys
from pathlib import Path

folder, cmake, script, defines = Path(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
folder.mkdir(parents=True, exist_ok=True)
certificate, key, bundle = folder / "signing.pem", folder / "signing-key.pem", folder / "signing.p12"
for path in (certificate, key, bundle):
    path.unlink(missing_ok=True)

# openssl reads the password from the variable named after env:, not from its arguments.
env = dict(os.environ, ROVAROV_SIGN_PASSWORD=secrets.token_urlsafe(24))
password = "env:ROVAROV_SIGN_PASSWORD"
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:3072", "-sha256", "-days", "2",
                "-subj", "/CN=Rovarov TV test signing/O=Rovarov",
                "-addext", "basicConstraints=critical,CA:FALSE",
                "-addext", "keyUsage=critical,digitalSignature",
                "-addext", "extendedKeyUsage=codeSigning",
                "-keyout", key, "-passout", password, "-out", certificate],
               env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-passin", password, "-in", certificate,
                "-passout", password, "-out", bundle], env=env, check=True)
key.unlink()

status = subprocess.run([cmake, *defines, f"-DSIGN_PKCS12={bundle}", "-P", script], env=env).returncode
sys.exit(status)
