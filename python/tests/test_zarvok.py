# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
"""The zarvok module against the built library (ZARVOK_LIBRARY), on the
bundled example firmware."""

import ctypes
import errno
import hashlib
import os
import pathlib
import shutil
import subprocess

import pytest

import zarvok

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "firmware"
# name -> the file of examples/firmware/package-file that it packs; the
# parameter item reads back without its container, as parameter.txt.
SOURCES = {
    "package-file": "package-file",
    "parameter": "parameter.txt",
    "bootloader": "Image/bootloader.bin",
    "boot": "Image/boot.img",
    "recovery": "Image/boot.img",
    "rootfs": "Image/rootfs.img",
}


@pytest.fixture(name="image_path")
def fixture_image_path(tmp_path):
    path = tmp_path / "update.img"
    zarvok.pack(EXAMPLE, path)
    return path


def test_pack_open_items_read_extract(image_path, tmp_path):
    with zarvok.open(image_path) as image:
        assert image.header.tag == b"QVZK"
        assert image.header.item_count == len(SOURCES)
        assert image.header.length == os.path.getsize(image_path) - 4
        assert image.header.stored_crc == int.from_bytes(image_path.read_bytes()[-4:], "little")
        assert [item.name.decode() for item in image.items] == list(SOURCES)
        assert [item.file.decode() for item in image.items] == list(SOURCES.values())
        # "recovery" shares "boot"'s content: one range, stored once.
        boot, recovery = image.items[3], image.items[4]
        assert (boot.offset, boot.size) == (recovery.offset, recovery.size)
        for name, source in SOURCES.items():
            expected = (EXAMPLE / source).read_bytes()
            assert image.read(name) == expected, name
            out = tmp_path / ("out-" + name)
            image.extract(name, out)
            assert out.read_bytes() == expected, name
        # Names as bytes and in another letter case find the same item.
        assert image.read(b"BOOT") == image.read("boot")


def test_pack_with_list(tmp_path):
    listing = tmp_path / "list"
    listing.write_text("parameter parameter.txt\nboot Image/boot.img\n")
    path = tmp_path / "small.img"
    zarvok.pack(str(EXAMPLE), str(path), list=str(listing))
    with zarvok.open(path) as image:
        assert [item.name for item in image.items] == [b"parameter", b"boot"]


def test_checksums_match_hashlib(image_path):
    with zarvok.open(image_path) as image:
        for name, source in SOURCES.items():
            data = (EXAMPLE / source).read_bytes()
            crc, sha = image.checksums(name)
            assert 0 <= crc < 2**32
            assert sha == hashlib.sha256(data).digest(), name
        # One content, one CRC; other data, another.
        assert image.checksums("boot")[0] == image.checksums("recovery")[0] != image.checksums("rootfs")[0]


def test_unpack_matches_sources(image_path, tmp_path):
    dest = tmp_path / "dest"
    with zarvok.open(image_path) as image:
        image.unpack(dest)
    # The last component of each file text; a directory part puts it in Image/.
    for source in set(SOURCES.values()):
        out = dest / ("Image/" + os.path.basename(source) if "/" in source else source)
        assert out.read_bytes() == (EXAMPLE / source).read_bytes(), source


def test_damaged_image(image_path):
    data = bytearray(image_path.read_bytes())
    data[100] ^= 0x01
    image_path.write_bytes(bytes(data))
    with pytest.raises(zarvok.Error) as caught:
        zarvok.open(image_path)
    assert caught.value.status_name == "crc_mismatch"
    assert caught.value.path == bytes(image_path)
    assert str(caught.value)


def test_missing_file(tmp_path):
    missing = tmp_path / "missing.img"
    with pytest.raises(zarvok.Error) as caught:
        zarvok.open(missing)
    error = caught.value
    assert (error.status_name, error.errno, error.item) == ("open", errno.ENOENT, -1)
    assert error.path == bytes(missing)
    assert str(error)


def test_missing_source(tmp_path):
    with pytest.raises(zarvok.Error) as caught:
        zarvok.pack(tmp_path / "nowhere", tmp_path / "out.img")
    assert caught.value.status_name == "open"
    assert caught.value.errno == errno.ENOENT
    assert not (tmp_path / "out.img").exists()


def test_unknown_item(image_path, tmp_path):
    with zarvok.open(image_path) as image:
        for call in (image.read, image.checksums, lambda name: image.extract(name, tmp_path / "x")):
            with pytest.raises(zarvok.Error) as caught:
                call("no-such-item")
            assert caught.value.status_name == "not_found"
            assert "no-such-item" in str(caught.value)
    assert not (tmp_path / "x").exists()
    # A name from a script reaches the message escaped, as the tools show texts.
    with zarvok.open(image_path) as image, pytest.raises(zarvok.Error) as caught:
        image.read(b"evil\x1b[2J\xff")
    assert str(caught.value) == "no item named evil\\x1B[2J\\xFF"


def test_closed_image(image_path):
    image = zarvok.open(image_path)
    image.close()
    image.close()
    with pytest.raises(ValueError):
        image.read("boot")


def test_manifest_is_sha256sums_and_is_checked(image_path, tmp_path):
    with zarvok.open(image_path, sha256=True) as image:
        whole = hashlib.sha256(image_path.read_bytes()).digest()
        assert image.image_sha256() == whole
        manifest = image.manifest("update.img")
        lines = manifest.decode().splitlines()
        assert lines[0] == whole.hex() + "  update.img"
        # recovery unpacks to boot's file with the same data: one line.
        paths = ["package-file", "parameter.txt", "Image/bootloader.bin", "Image/boot.img", "Image/rootfs.img"]
        assert [line.split("  ", 1)[1] for line in lines[1:]] == paths
        for line, path in zip(lines[1:], paths):
            assert line.split("  ")[0] == hashlib.sha256((EXAMPLE / SOURCES_BY_PATH[path]).read_bytes()).hexdigest()
        assert image.manifest().decode().splitlines() == lines[1:]

        verdicts = image.check_manifest(manifest, "update.img")
        assert [v.verdict for v in verdicts] == ["intact"] * 6
        assert verdicts[0].item is None and verdicts[0].path == b"update.img" and verdicts[0].line == 1
        assert [v.item for v in verdicts[1:]] == [0, 1, 2, 4, 5]

        damaged = manifest.replace(lines[4].split("  ")[0].encode(), b"0" * 64)
        verdicts = image.check_manifest(b"\n".join(damaged.splitlines()[1:]), "update.img")
        assert [v.verdict for v in verdicts] == ["missing", "intact", "intact", "intact", "damaged", "intact"]
        assert verdicts[4].expected == bytes(32) and verdicts[4].found != bytes(32)

        with pytest.raises(zarvok.Error) as caught:
            image.check_manifest(manifest + b"not a line\n")
        assert caught.value.status_name == "bad_input"
        assert "line 7" in str(caught.value)

        out = tmp_path / "boot.out"
        image.extract("boot", out, sha256=verdicts[4].found)
        assert out.read_bytes() == (EXAMPLE / "Image/boot.img").read_bytes()
        out.write_bytes(b"old")
        with pytest.raises(zarvok.Error) as caught:
            image.extract("boot", out, sha256=bytes(32))
        assert caught.value.status_name == "digest_mismatch"
        assert out.read_bytes() == b"old"
        assert sorted(p.name for p in tmp_path.iterdir()) == ["boot.out", "update.img"]


SOURCES_BY_PATH = {
    "package-file": "package-file",
    "parameter.txt": "parameter.txt",
    "Image/bootloader.bin": "Image/bootloader.bin",
    "Image/boot.img": "Image/boot.img",
    "Image/rootfs.img": "Image/rootfs.img",
}


# The ctypes records against the C compiler's view of zarvok.h.
RECORDS = {
    "zarvok_error": zarvok._Error,
    "struct zarvok_header": zarvok._Header,
    "struct zarvok_item": zarvok._Item,
    "zarvok_pack_request": zarvok._PackRequest,
    "zarvok_text": zarvok._Text,
    "zarvok_signature_request": zarvok._SignatureRequest,
    "zarvok_signature_result": zarvok._SignatureResult,
    "zarvok_manifest_verdict": zarvok._ManifestVerdict,
}


def test_layouts_match_header(tmp_path):
    include = os.environ.get("ZARVOK_TEST_INCLUDE")
    compiler = shutil.which("cc")
    if not include or not compiler:
        pytest.skip("needs ZARVOK_TEST_INCLUDE (the public include directories) and cc")
    lines = ["#include <stdio.h>", "#include <stddef.h>", "#include <zarvok/zarvok.h>", "int main(void) {"]
    for c_name, record in RECORDS.items():
        lines.append('printf("%s %%zu\\n", sizeof(%s));' % (c_name, c_name))
        for field, _ in record._fields_:
            lines.append('printf("%s.%s %%zu\\n", offsetof(%s, %s));' % (c_name, field, c_name, field))
    lines += ["return 0;", "}"]
    source = tmp_path / "layout.c"
    source.write_text("\n".join(lines) + "\n")
    program = tmp_path / "layout"
    flags = ["-I" + directory for directory in include.split(os.pathsep)]
    subprocess.run([compiler, "-std=c99", *flags, str(source), "-o", str(program)], check=True)
    seen = dict(line.rsplit(" ", 1) for line in subprocess.run([str(program)], check=True, capture_output=True,
                                                                text=True).stdout.splitlines())
    for c_name, record in RECORDS.items():
        assert int(seen[c_name]) == ctypes.sizeof(record), c_name
        for field, _ in record._fields_:
            assert int(seen[c_name + "." + field]) == getattr(record, field).offset, c_name + "." + field


SSH_KEYGEN = "/usr/bin/ssh-keygen"


def _keygen(tmp_path, name):
    key = tmp_path / name
    subprocess.run([SSH_KEYGEN, "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", str(key)], check=True)
    public = " ".join(key.with_suffix(".pub").read_text().split()[:2])
    listed = subprocess.run([SSH_KEYGEN, "-l", "-f", str(key) + ".pub"], check=True, capture_output=True, text=True)
    return key, public, listed.stdout.split()[1]


def test_verify_manifest_two_of_two(tmp_path):
    if not os.access(SSH_KEYGEN, os.X_OK):
        pytest.skip("ssh-keygen (package openssh-client) is missing")
    manifest = tmp_path / "SHA256SUMS"
    manifest.write_bytes(b"0123abcd  update.img\n")
    signatures = []
    signers = b""
    fingerprints = []
    for name in ("alice", "bob"):
        key, public, fingerprint = _keygen(tmp_path, name)
        subprocess.run([SSH_KEYGEN, "-Y", "sign", "-n", "zarvok", "-f", str(key), str(manifest)], check=True,
                       capture_output=True)
        signatures.append((tmp_path / "SHA256SUMS.sig").read_bytes())
        (tmp_path / "SHA256SUMS.sig").unlink()
        signers += b"%s@example.com %s\n" % (name.encode(), public.encode())
        fingerprints.append(fingerprint)
    data = manifest.read_bytes()

    results, valid = zarvok.verify_manifest(data, signatures, signers, require=2)
    assert valid == 2
    assert [r.verdict for r in results] == ["valid", "valid"]
    assert [r.fingerprint for r in results] == fingerprints
    assert [(r.key_type, r.signers_line, r.principals) for r in results] == [
        ("ssh-ed25519", 1, b"alice@example.com"), ("ssh-ed25519", 2, b"bob@example.com")]

    # One signer twice is one signer; a changed byte is a tampered manifest.
    with pytest.raises(zarvok.Error) as caught:
        zarvok.verify_manifest(data, [signatures[0], signatures[0]], signers, require=2)
    assert caught.value.status_name == "not_signed"
    assert caught.value.valid_count == 1
    assert [r.verdict for r in caught.value.signatures] == ["valid", "duplicate"]
    with pytest.raises(zarvok.Error) as caught:
        zarvok.verify_manifest(b"1" + data[1:], signatures, signers)
    assert [r.verdict for r in caught.value.signatures] == ["tampered", "tampered"]
    with pytest.raises(zarvok.Error) as caught:
        zarvok.verify_manifest(data, signatures, signers, namespace="other")
    assert [r.verdict for r in caught.value.signatures] == ["wrong_namespace", "wrong_namespace"]

    # Validity is judged at now; a line that does not read refuses the file.
    dated = signers.replace(b"alice@example.com ", b'alice@example.com valid-before="20300101Z" ')
    assert zarvok.verify_manifest(data, signatures[:1], dated, now=1800000000)[1] == 1
    with pytest.raises(zarvok.Error) as caught:
        zarvok.verify_manifest(data, signatures[:1], dated, now=1900000000)
    assert caught.value.signatures[0].verdict == "expired"
    with pytest.raises(zarvok.Error) as caught:
        zarvok.verify_manifest(data, signatures, b"# keys\nalice\n")
    assert caught.value.status_name == "bad_input"
    assert str(caught.value) == "allowed signers line 2: no key"
