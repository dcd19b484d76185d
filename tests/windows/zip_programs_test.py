#!/usr/bin/env python3
"""The programs of the Windows zip, read from the files the zip is made of.

Installs the build as CPack does for the zip (stripped, into a folder of the test's own), then
reads each expected program's resources from its PE file: the application manifest (run as the
invoker, DPI-aware), the version information (its own description, its own file name, the
project's version) and the application icon. Programs that share an icon and programs whose
icons differ are named by --same-icon A,B and --other-icon A,B. With --readme FILE, the read-me
among the zip's files has Windows line ends (CRLF, no bare LF or CR) and names a program to
double-click first that is among the zip's files; with --zip-name NAME, the build's CPack
configuration names the zip NAME.

  zip_programs_test.py --cmake CMAKE --build-dir DIR --into DIR --version X.Y.Z
      [--same-icon A.exe,B.exe]... [--other-icon A.exe,B.exe]... [--readme README.txt]
      [--zip-name NAME] NAME.exe=DESCRIPTION...
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class PeError(Exception):
    pass


def read_resources(data):
    """{(type, id): bytes} of a PE file's resources (first language of each)."""
    if data[:2] != b"MZ":
        raise PeError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_rva == 0 or rsrc_size == 0:
        raise PeError("no resources")
    table = optional + optional_size
    spans = []
    for i in range(sections):
        vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        spans.append((vaddr, max(vsize, raw_size), raw_ptr))

    def offset(rva):
        for vaddr, size, raw in spans:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise PeError(f"address {rva:#x} in no section")

    base = offset(rsrc_rva)

    def entries(at):
        named, ids = struct.unpack_from("<HH", data, base + at + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + at + 16 + 8 * i)
            yield name, target

    found = {}
    for rtype, type_dir in entries(0):
        if not type_dir & 0x80000000:
            continue
        for rid, lang_dir in entries(type_dir & 0x7FFFFFFF):
            if not lang_dir & 0x80000000:
                continue
            for _, leaf in entries(lang_dir & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                found.setdefault((rtype, rid), data[offset(rva):offset(rva) + size])
    return found


def version_strings(block):
    """The StringFileInfo strings and the fixed file version of a VS_VERSIONINFO block."""
    strings = {}
    fixed = None

    def node(at, depth):
        nonlocal fixed
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end = at + length
        key_end = at + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[at + 6:key_end].decode("utf-16-le")
        pos = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        value = block[pos:pos + value_bytes]
        if depth == 0:
            if key != "VS_VERSION_INFO":
                raise PeError(f"version block named {key!r}")
            signature, _, ms, ls = struct.unpack_from("<IIII", value)
            if signature != 0xFEEF04BD:
                raise PeError("no VS_FIXEDFILEINFO")
            fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        elif depth == 3:
            strings[key] = value.decode("utf-16-le").rstrip("\0")
        child = (pos + value_bytes + 3) & ~3
        while child < end:
            child_length = struct.unpack_from("<H", block, child)[0]
            if child_length == 0:
                break
            if depth == 0 and not block[child + 6:].startswith("StringFileInfo".encode("utf-16-le")):
                child = (child + child_length + 3) & ~3
                continue
            node(child, depth + 1)
            child = (child + child_length + 3) & ~3

    node(0, 0)
    return strings, fixed


def icon_digest(resources):
    """A digest of the application icon's pictures (the first icon group's RT_ICON entries)."""
    groups = sorted(k for k in resources if k[0] == RT_GROUP_ICON)
    if not groups:
        raise PeError("no icon")
    group = resources[groups[0]]
    count = struct.unpack_from("<H", group, 4)[0]
    digest = hashlib.sha256()
    for i in range(count):
        icon_id = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
        picture = resources.get((RT_ICON, icon_id))
        if picture is None:
            raise PeError(f"icon group names picture {icon_id}, which is missing")
        digest.update(picture)
    return digest.hexdigest()[:16], count


def check_program(path, name, description, version):
    """What is wrong with one program (a list), and its icon's digest."""
    problems = []
    resources = read_resources(open(path, "rb").read())
    manifest = resources.get((RT_MANIFEST, 1), b"").decode("utf-8", "replace")
    if 'requestedExecutionLevel level="asInvoker"' not in manifest:
        problems.append("no manifest running it as the invoker")
    if "<dpiAware" not in manifest or ">true<" not in manifest:
        problems.append("no manifest declaring it DPI-aware")
    block = resources.get((RT_VERSION, 1))
    if block is None:
        problems.append("no version information")
    else:
        strings, fixed = version_strings(block)
        want = {"FileDescription": description, "OriginalFilename": name,
                "InternalName": name[:-4], "ProductVersion": version, "FileVersion": version}
        for key, value in want.items():
            if strings.get(key) != value:
                problems.append(f"{key} is {strings.get(key)!r}, expected {value!r}")
        numbers = tuple(int(n) for n in version.split("."))
        if fixed[:len(numbers)] != numbers:
            problems.append(f"file version {fixed}, expected {version}")
    digest, pictures = icon_digest(resources)
    print(f"{name}: {description!r}, manifest {len(manifest)} bytes, "
          f"icon {digest} ({pictures} pictures)")
    return problems, digest


def check_readme(into, name):
    """Problems of the read-me among the zip's files: its line ends, the program it starts with."""
    path = os.path.join(into, name)
    if not os.path.isfile(path):
        return [f"{name}: not among the zip's files"]
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    crlf = data.count(b"\r\n")
    bare_lf = data.count(b"\n") - crlf
    bare_cr = data.count(b"\r") - crlf
    if crlf == 0 or bare_lf or bare_cr:
        problems.append(f"{name}: {crlf} CRLF, {bare_lf} bare LF and {bare_cr} bare CR line ends; "
                        "Windows line ends (CRLF only) expected")
    if not data.endswith(b"\r\n"):
        problems.append(f"{name}: the last line has no CRLF")
    text = data.decode("utf-8", "replace")
    match = re.search(r"Double-click (\S+\.exe) first", text)
    if not match:
        problems.append(f"{name}: says no program to double-click first")
    elif not os.path.isfile(os.path.join(into, match.group(1))):
        problems.append(f"{name}: says to double-click {match.group(1)} first, which the zip lacks")
    else:
        print(f"{name}: {crlf} lines, all CRLF; double-click {match.group(1)} first")
    if "@" in text:
        problems.append(f"{name}: holds an unreplaced @VARIABLE@")
    return problems


def check_zip_name(build_dir, expected):
    """Problems of the zip's name as the build's CPack configuration sets it."""
    config = os.path.join(build_dir, "CPackConfig.cmake")
    try:
        with open(config, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        return [f"{config}: {e}"]
    match = re.search(r'set\(CPACK_PACKAGE_FILE_NAME "([^"]*)"\)', text)
    if not match:
        return [f"{config}: sets no CPACK_PACKAGE_FILE_NAME"]
    if match.group(1) != expected:
        return [f"the zip is named {match.group(1)}.zip, expected {expected}.zip"]
    print(f"the zip: {expected}.zip")
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--into", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--same-icon", action="append", default=[])
    parser.add_argument("--other-icon", action="append", default=[])
    parser.add_argument("--readme")
    parser.add_argument("--zip-name")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    shutil.rmtree(args.into, ignore_errors=True)
    install = subprocess.run([args.cmake, "--install", args.build_dir, "--prefix", args.into,
                              "--strip"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True)
    if install.returncode != 0:
        print(install.stdout)
        print("installing the zip's files failed")
        return 1
    failed = False
    digests = {}
    extra = []
    if args.readme:
        extra += check_readme(args.into, args.readme)
    if args.zip_name:
        extra += check_zip_name(args.build_dir, args.zip_name)
    for p in extra:
        print(p)
    failed = bool(extra)
    for program in args.programs:
        name, _, description = program.partition("=")
        path = os.path.join(args.into, name)
        if not os.path.isfile(path):
            print(f"{name}: not among the zip's files")
            failed = True
            continue
        try:
            problems, digests[name] = check_program(path, name, description, args.version)
        except (PeError, struct.error, UnicodeDecodeError) as e:
            problems = [f"unreadable resources: {e}"]
        for p in problems:
            print(f"{name}: {p}")
        failed = failed or bool(problems)
    for pairs, same in ((args.same_icon, True), (args.other_icon, False)):
        for pair in pairs:
            a, b = pair.split(",")
            if a not in digests or b not in digests:
                continue  # a program this build does not make
            if (digests[a] == digests[b]) != same:
                print(f"{a} and {b}: the icons are {'not ' if same else ''}the same")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
