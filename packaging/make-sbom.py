#!/usr/bin/env python3
"""Writes the software bill of materials of one Windows Installer package, a
CycloneDX 1.5 JSON document:

    make-sbom.py --version V --arch x64|x86 --date SECONDS --compiler CXX
                 --resource Quillon.rc --package FILE.msi --file FILE...
                 --output FILE.cdx.json

It names Quillon (the version, the supplier from the program's VERSIONINFO,
the SHA-256 of the package), each --file that the package holds with its
SHA-256, and every runtime that the compiler links into them statically: the
file the compiler takes for it (CXX -print-file-name), the Debian package
that installed that file and its version (dpkg-query), and its licences.
The same inputs on the same machine give the same bytes: the document's time
is --date (the sources' date), its serial number follows from the package's
hash.
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse
import uuid
from datetime import datetime, timezone

# What a static mingw-w64 link (-static -static-libgcc -static-libstdc++ with
# posix threads and libssp) puts into every program and DLL of the build: the
# files it reads, and the licences of what they hold (Debian's copyright files
# of the packages; the CRT's startup code is in the public domain, the rest
# of the runtime under the ZPL).
RUNTIMES = [
    {
        "name": "mingw-w64 runtime",
        "description": "C runtime start-up code and the mingwex support library",
        "files": ["crt2.o", "dllcrt2.o", "libmingw32.a", "libmingwex.a"],
        "licenses": [{"license": {"id": "ZPL-2.1"}}, {"license": {"name": "public domain"}}],
    },
    {
        "name": "winpthreads",
        "description": "POSIX threads for Windows, under libstdc++'s threads",
        "files": ["libwinpthread.a"],
        "licenses": [{"expression": "MIT AND BSD-3-Clause"}],
    },
    {
        "name": "libstdc++",
        "description": "GCC's C++ standard library",
        "files": ["libstdc++.a"],
        "licenses": [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}],
    },
    {
        "name": "libgcc",
        "description": "GCC's low-level runtime and its exception unwinder",
        "files": ["libgcc.a", "libgcc_eh.a"],
        "licenses": [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}],
    },
    {
        "name": "libssp",
        "description": "GCC's stack protector and fortified-function checks",
        "files": ["libssp.a"],
        "licenses": [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}],
    },
]


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def debian_package(compiler, file):
    """The package that installed the file the compiler links for `file`, and
    its version; exits when the compiler has no such file or dpkg does not
    know it (a runtime of unknown origin is not listed as if known)."""
    path = run(compiler, "-print-file-name=" + file)
    if not os.path.isabs(path):
        sys.exit(f"make-sbom: {compiler} has no {file}")
    path = os.path.realpath(path)
    try:
        owner = run("dpkg-query", "-S", path)
    except subprocess.CalledProcessError:
        sys.exit(f"make-sbom: no Debian package holds {path}")
    package = owner.split(":", 1)[0].split(",")[0].strip()
    version = run("dpkg-query", "-W", "-f=${Version}", package)
    architecture = run("dpkg-query", "-W", "-f=${Architecture}", package)
    return package, version, architecture


def purl(package, version, architecture):
    return (f"pkg:deb/debian/{package}@{urllib.parse.quote(version, safe='')}"
            f"?arch={urllib.parse.quote(architecture, safe='')}")


def supplier(resource):
    with open(resource, encoding="utf-8") as f:
        found = re.search(r'VALUE\s+"CompanyName",\s*"([^"]+)"', f.read())
    if not found:
        sys.exit(f"make-sbom: no CompanyName in {resource}")
    return found.group(1)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--version", "--arch", "--date", "--compiler", "--resource", "--package", "--output"):
        parser.add_argument(option, required=True)
    parser.add_argument("--file", action="append", required=True)
    args = parser.parse_args()

    package_name = os.path.basename(args.package)
    package_hash = sha256(args.package)
    maker = {"name": supplier(args.resource)}
    quillon = {
        "type": "application",
        "bom-ref": "Quillon",
        "supplier": maker,
        "name": "Quillon",
        "version": args.version,
        "description": f"Windows Installer package {package_name}",
        "hashes": [{"alg": "SHA-256", "content": package_hash}],
        "properties": [{"name": "quillon:architecture", "value": args.arch},
                       {"name": "quillon:package", "value": package_name}],
    }

    components, runtime_refs = [], []
    for runtime in RUNTIMES:
        # Every file of one runtime comes from one package; two would be two
        # origins under one name.
        origins = {debian_package(args.compiler, f) for f in runtime["files"]}
        if len(origins) != 1:
            sys.exit(f"make-sbom: the files of {runtime['name']} come from {sorted(origins)}")
        package, version, architecture = origins.pop()
        ref = f"{runtime['name']}@{args.arch}"
        runtime_refs.append(ref)
        components.append({
            "type": "library",
            "bom-ref": ref,
            "name": runtime["name"],
            "version": version,
            "description": runtime["description"] + " (linked statically)",
            "licenses": runtime["licenses"],
            "purl": purl(package, version, architecture),
            "properties": [{"name": "debian:package", "value": package},
                           {"name": "quillon:linked-from", "value": " ".join(runtime["files"])}],
        })

    files, dependencies = [], []
    for path in args.file:
        name = os.path.basename(path)
        with open(path, "rb") as f:
            is_image = f.read(2) == b"MZ"
        files.append({
            "type": "file",
            "bom-ref": name,
            "supplier": maker,
            "name": name,
            "version": args.version,
            "hashes": [{"alg": "SHA-256", "content": sha256(path)}],
        })
        dependencies.append({"ref": name, "dependsOn": runtime_refs if is_image else []})

    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, f"quillon:{package_name}:{package_hash}")),
        "version": 1,
        "metadata": {
            "timestamp": datetime.fromtimestamp(int(args.date), timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "component": quillon,
            "supplier": maker,
        },
        "components": files + components,
        "dependencies": [{"ref": "Quillon", "dependsOn": [f["bom-ref"] for f in files]}] + dependencies +
                        [{"ref": ref, "dependsOn": []} for ref in runtime_refs],
    }
    text = json.dumps(document, indent=2, ensure_ascii=False) + "\n"
    # Complete or not at all.
    temporary = args.output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
