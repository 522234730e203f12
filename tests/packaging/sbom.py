#!/usr/bin/env python3
"""The bill of materials beside a build's package:
 - valid CycloneDX 1.5 by the project's published JSON schema (and a document
   that breaks the schema is refused, so the check is not empty);
 - its facts: Quillon's version, the SHA-256 of the package and of each file
   that the package holds (taken out of the package), every static runtime
   with the version that dpkg-query gives for the package of the file the
   compiler links, and licences;
 - made again from the same files, the same bytes;
 - its detached signature verifies against the build's root, and not for a
   changed copy.

    sbom.py BUILD_DIR SCHEMA_DIR CXX
"""
import copy
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import warnings

build, schema_dir, compiler = os.path.realpath(sys.argv[1]), sys.argv[2], sys.argv[3]
failures = []


def fail(text):
    failures.append(text)
    print("FAIL:", text)


def cache(name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    sys.exit(f"FAIL: {name} not in {build}/CMakeCache.txt")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run(*command, **kw):
    return subprocess.run(command, capture_output=True, text=True, **kw)


source = cache("CMAKE_HOME_DIRECTORY")
version, arch = cache("CMAKE_PROJECT_VERSION"), cache("QUILLON_MSI_ARCH")
msi = os.path.join(build, "packaging", f"Quillon-{version}-{arch}.msi")
sbom = os.path.join(build, "packaging", f"Quillon-{version}-{arch}.cdx.json")
for path in (msi, sbom, sbom + ".p7s"):
    if not os.path.isfile(path):
        sys.exit(f"FAIL: {path} not built")
with open(sbom, encoding="utf-8") as f:
    document = json.load(f)

# The schema as the CycloneDX project publishes it, with the two it refers to.
bom_schema = os.path.join(schema_dir, "bom-1.5.SNAPSHOT.schema.json")
if not os.path.isfile(bom_schema):
    sys.exit(f"FAIL: no CycloneDX schema in {schema_dir} (scripts/setup fetches it)")
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import jsonschema

    store = {}
    for name in ("bom-1.5.SNAPSHOT.schema.json", "spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"):
        with open(os.path.join(schema_dir, name), encoding="utf-8") as f:
            schema = json.load(f)
        store[schema["$id"]] = schema
        # The references name the files, relative to the schema's own id.
        store["http://cyclonedx.org/schema/" + name] = schema
    root_schema = store["http://cyclonedx.org/schema/bom-1.5.SNAPSHOT.schema.json"]
    validator = jsonschema.Draft7Validator(root_schema,
                                          resolver=jsonschema.RefResolver.from_schema(root_schema, store=store),
                                          format_checker=jsonschema.FormatChecker())
    for error in validator.iter_errors(document):
        fail(f"schema: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    broken = copy.deepcopy(document)
    broken["components"][0]["hashes"][0]["content"] = "not a digest"
    broken["components"][-1]["licenses"] = [{"license": {"id": "No-Such-Licence"}}]
    if len(list(validator.iter_errors(broken))) < 2:
        fail("the schema does not refuse a malformed hash and an unknown licence id")

# Quillon and the files of the package.
component = document.get("metadata", {}).get("component", {})
if component.get("name") != "Quillon" or component.get("version") != version:
    fail(f"metadata.component is {component.get('name')} {component.get('version')}, not Quillon {version}")
if component.get("hashes") != [{"alg": "SHA-256", "content": sha256(msi)}]:
    fail("the package's SHA-256 is not the one of " + msi)
listed = {c["name"]: c for c in document.get("components", [])}
with tempfile.TemporaryDirectory() as work:
    if run("msiextract", "-C", work, msi).returncode != 0:
        fail("msiextract " + msi)
    held = {}
    for folder, _, names in os.walk(work):
        for name in names:
            held[name] = os.path.join(folder, name)
    dll = os.path.join(work, "QuillonSetup.dll")
    with open(dll, "wb") as f:
        f.write(subprocess.run(["msiinfo", "extract", msi, "Binary.QuillonSetup"], capture_output=True).stdout)
    held["QuillonSetup.dll"] = dll
    for name in ("Quillon.exe", "Quillon.dic", "QuillonSetup.dll"):
        entry = listed.get(name)
        if not entry:
            fail(f"{name} is not listed")
        elif name not in held:
            fail(f"{name} is not in the package")
        elif entry.get("hashes") != [{"alg": "SHA-256", "content": sha256(held[name])}]:
            fail(f"{name}: the listed SHA-256 is not the one of the file in the package")

# The runtimes, against what this machine's packages say now.
expected = {"mingw-w64 runtime": "libmingwex.a", "winpthreads": "libwinpthread.a", "libstdc++": "libstdc++.a",
            "libgcc": "libgcc.a", "libssp": "libssp.a"}
libraries = {c["name"]: c for c in document.get("components", []) if c.get("type") == "library"}
if set(libraries) != set(expected):
    fail(f"the runtimes listed are {sorted(libraries)}, not {sorted(expected)}")
images = {d["ref"]: d.get("dependsOn", []) for d in document.get("dependencies", [])}
for name, file in expected.items():
    library = libraries.get(name)
    if not library:
        continue
    path = os.path.realpath(run(compiler, "-print-file-name=" + file).stdout.strip())
    package = run("dpkg-query", "-S", path).stdout.split(":", 1)[0]
    installed = run("dpkg-query", "-W", "-f=${Version}", package).stdout
    properties = {p["name"]: p["value"] for p in library.get("properties", [])}
    if properties.get("debian:package") != package or library.get("version") != installed:
        fail(f"{name}: listed as {properties.get('debian:package')} {library.get('version')}, "
             f"the compiler's {file} is from {package} {installed}")
    if not library.get("licenses"):
        fail(f"{name} has no licence")
    for image in ("Quillon.exe", "QuillonSetup.dll"):
        if library["bom-ref"] not in images.get(image, []):
            fail(f"{image} does not depend on {name}")

# The same inputs give the same document.
with tempfile.TemporaryDirectory() as work:
    again = os.path.join(work, "again.cdx.json")
    made = run(sys.executable, os.path.join(source, "packaging", "make-sbom.py"), "--version", version, "--arch", arch,
               "--date", cache("QUILLON_SOURCE_DATE_EPOCH"), "--compiler", compiler,
               "--resource", os.path.join(source, "src", "app", "res", "Quillon.rc"), "--package", msi,
               "--file", os.path.join(build, "src", "app", "Quillon.exe"),
               "--file", os.path.join(build, "src", "app", "Quillon.dic"),
               "--file", os.path.join(build, "packaging", "QuillonSetup.dll"), "--output", again)
    if made.returncode != 0:
        fail("make-sbom.py again: " + made.stderr)
    elif open(again, "rb").read() != open(sbom, "rb").read():
        fail("made again from the same files, the bill of materials differs")

    # The signature beside it.
    verify = ["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", sbom + ".p7s",
              "-CAfile", cache("QUILLON_SIGN_CA_USED"), "-purpose", "any", "-out", os.devnull, "-content"]
    checked = run(*verify, sbom)
    if checked.returncode != 0:
        fail("the signature does not verify: " + checked.stderr.strip())
    changed = os.path.join(work, "changed.cdx.json")
    with open(changed, "wb") as f:
        f.write(open(sbom, "rb").read().replace(version.encode(), b"9.9.9.9", 1))
    if run(*verify, changed).returncode == 0:
        fail("the signature verifies for a changed copy")

if failures:
    print(f"{len(failures)} check(s) failed for {sbom}")
    sys.exit(1)
print(f"ok: {sbom} is valid CycloneDX 1.5, lists what the package holds and is signed")
