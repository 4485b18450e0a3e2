# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
"""Firmware update images read, verified, unpacked and packed, in Python.

A thin layer of ctypes over libzarvok's C API (zarvok/zarvok.h): nothing is
compiled. The library is the one ZARVOK_LIBRARY names (a path), else the one
ctypes.util.find_library("zarvok") finds, else libzarvok.so.1.

Texts from an image (names, file texts, header fields) are bytes, as stored:
they may hold any byte but zero, so they are never decoded here. Paths may
be str (encoded as os.fsencode does) or bytes.

    with zarvok.open("update.img") as image:
        for item in image.items:
            print(item.name, item.size)
        data = image.read("boot")
"""

import ctypes
import ctypes.util
import os
import time
from collections import namedtuple

__all__ = ["Error", "Header", "Item", "Verdict", "Image", "open", "pack", "library_version", "Signature",
           "verify_manifest"]


def _load():
    path = os.environ.get("ZARVOK_LIBRARY") or ctypes.util.find_library("zarvok") or "libzarvok.so.1"
    return ctypes.CDLL(path)


_lib = _load()

# The records of zarvok.h, field for field: the C enums are ints, size_t is
# c_size_t, and ctypes aligns as the C compiler does.


class _Text(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_size_t)]

    def bytes(self):
        return ctypes.string_at(self.data, self.size) if self.size else b""


_ERROR_MESSAGE_SIZE = 256
_ERROR_PATH_SIZE = 4096
_SHA256_SIZE = 32


class _Error(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int),
        ("step", ctypes.c_int),
        ("detail", ctypes.c_int),
        ("sys_errno", ctypes.c_int),
        ("item", ctypes.c_int64),
        ("expected", ctypes.c_uint64),
        ("found", ctypes.c_uint64),
        ("message", ctypes.c_char * _ERROR_MESSAGE_SIZE),
        ("path", ctypes.c_char * _ERROR_PATH_SIZE),
        ("reserved", ctypes.c_uint64 * 4),
    ]


class _Header(ctypes.Structure):
    _fields_ = [
        ("tag", ctypes.c_uint8 * 4),
        ("length", ctypes.c_uint64),
        ("version", ctypes.c_uint32),
        ("model", _Text),
        ("machine_id", _Text),
        ("manufacturer", _Text),
        ("item_count", ctypes.c_int64),
        ("stored_crc", ctypes.c_uint32),
        ("computed_crc", ctypes.c_uint32),
        ("file_size", ctypes.c_uint64),
        ("count_extension", ctypes.c_uint32),
        ("flags", ctypes.c_uint),
    ]


class _Item(ctypes.Structure):
    _fields_ = [
        ("name", _Text),
        ("file", _Text),
        ("offset", ctypes.c_uint64),
        ("size", ctypes.c_uint64),
        ("flash_offset", ctypes.c_uint32),
        ("part_size", ctypes.c_uint32),
        ("shared_with", ctypes.c_int64),
        ("blocks", ctypes.c_uint32),
        ("flags", ctypes.c_uint),
        ("data_offset", ctypes.c_uint64),
        ("data_size", ctypes.c_int64),
    ]


class _PackRequest(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("source_dir", ctypes.c_char_p),
        ("image_path", ctypes.c_char_p),
        ("list_path", ctypes.c_char_p),
        ("flags", ctypes.c_uint),
        # No progress is offered yet: both stay NULL.
        ("progress", ctypes.c_void_p),
        ("progress_user", ctypes.c_void_p),
    ]


class _SignatureRequest(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("manifest", ctypes.c_char_p),
        ("manifest_size", ctypes.c_size_t),
        ("signatures", ctypes.POINTER(ctypes.c_char_p)),
        ("signature_sizes", ctypes.POINTER(ctypes.c_size_t)),
        ("signature_count", ctypes.c_size_t),
        ("signers", ctypes.c_char_p),
        ("signers_size", ctypes.c_size_t),
        ("sig_namespace", ctypes.c_char_p),
        ("now", ctypes.c_int64),
        ("require", ctypes.c_uint),
    ]


class _SignatureResult(ctypes.Structure):
    _fields_ = [
        ("verdict", ctypes.c_int),
        ("key_type", ctypes.c_char * 64),
        ("fingerprint", ctypes.c_char * 64),
        ("signers_line", ctypes.c_size_t),
        ("principals", _Text),
    ]


class _ManifestVerdict(ctypes.Structure):
    _fields_ = [
        ("item", ctypes.c_int64),
        ("path", _Text),
        ("verdict", ctypes.c_int),
        ("line", ctypes.c_uint64),
        ("summed", ctypes.c_int),
        ("expected", ctypes.c_uint8 * _SHA256_SIZE),
        ("found", ctypes.c_uint8 * _SHA256_SIZE),
    ]


_SINK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint64)
_VERDICTS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_ManifestVerdict))
# Events are not offered yet: every call passes NULL for them.
_EVENTS = ctypes.c_void_p

_image_p = ctypes.c_void_p
_error_p = ctypes.POINTER(_Error)


def _declare(name, restype, *argtypes):
    function = getattr(_lib, name)
    function.restype = restype
    function.argtypes = argtypes
    return function


_version = _declare("zarvok_version", ctypes.c_char_p)
_status_name = _declare("zarvok_status_name", ctypes.c_char_p, ctypes.c_int)
_open = _declare("zarvok_open", ctypes.c_int, ctypes.c_char_p, ctypes.c_uint, ctypes.POINTER(_image_p), _error_p)
_close = _declare("zarvok_close", None, _image_p)
_header = _declare("zarvok_header", ctypes.POINTER(_Header), _image_p)
_item_count = _declare("zarvok_item_count", ctypes.c_size_t, _image_p)
_item = _declare("zarvok_item", ctypes.c_int, _image_p, ctypes.c_size_t, ctypes.POINTER(_Item))
_find = _declare("zarvok_find", ctypes.c_int64, _image_p, ctypes.c_char_p)
_read_item = _declare("zarvok_read_item", ctypes.c_int, _image_p, ctypes.c_size_t, _SINK, ctypes.c_void_p, _error_p)
_extract = _declare("zarvok_extract", ctypes.c_int, _image_p, ctypes.c_size_t, ctypes.c_char_p, _error_p)
_item_checksums = _declare("zarvok_item_checksums", ctypes.c_int, _image_p, ctypes.c_size_t,
                           ctypes.POINTER(ctypes.c_uint32), ctypes.c_uint8 * _SHA256_SIZE, _error_p)
_image_sha256 = _declare("zarvok_image_sha256", ctypes.c_int, _image_p, ctypes.c_uint8 * _SHA256_SIZE, _error_p)
_manifest = _declare("zarvok_manifest", ctypes.c_int, _image_p, ctypes.c_char_p, _SINK, ctypes.c_void_p, _error_p)
_check_manifest = _declare("zarvok_check_manifest", ctypes.c_int, _image_p, ctypes.c_char_p, ctypes.c_size_t,
                           ctypes.c_char_p, _VERDICTS, ctypes.c_void_p, _error_p)
_extract_checked = _declare("zarvok_extract_checked", ctypes.c_int, _image_p, ctypes.c_size_t, ctypes.c_char_p,
                            ctypes.c_uint8 * _SHA256_SIZE, _error_p)
_unpack = _declare("zarvok_unpack", ctypes.c_int, _image_p, ctypes.c_char_p, _EVENTS, ctypes.c_void_p, _error_p)
_pack = _declare("zarvok_pack", ctypes.c_int, ctypes.POINTER(_PackRequest), _EVENTS, ctypes.c_void_p, _error_p)
_verdict_name = _declare("zarvok_signature_verdict_name", ctypes.c_char_p, ctypes.c_int)
_verify_manifest = _declare("zarvok_verify_manifest", ctypes.c_int, ctypes.POINTER(_SignatureRequest),
                            ctypes.POINTER(_SignatureResult), ctypes.POINTER(ctypes.c_size_t), _error_p)
_escape_text = _declare("zarvok_escape_text", ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint,
                        ctypes.c_char_p, ctypes.c_size_t)

# What zarvok_status_name calls "not_found", for a name no item has.
_E_NOT_FOUND = 18
# "not_signed": fewer valid signatures than required.
_E_NOT_SIGNED = 23
# The flags of zarvok_open.
_OPEN_ITEM_SHA256 = 0x8
_OPEN_IMAGE_SHA256 = 0x10
# ZARVOK_MANIFEST_INTACT, _DAMAGED, _MISSING.
_VERDICT_NAMES = ("intact", "damaged", "missing")


def library_version():
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return _version().decode("ascii")


class Error(Exception):
    """A call of the library failed.

    status: the zarvok_status number; status_name its stable short name
    ("open", "crc_mismatch", ...); errno: the system's errno, else 0; item:
    the item's index, or -1; path: the path concerned as bytes, or None.
    str() is the library's own message, escaped as it gives it.
    """

    def __init__(self, status, message, errno=0, item=-1, path=None):
        super().__init__(message)
        self.status = status
        self.status_name = _status_name(status).decode("ascii")
        self.errno = errno
        self.item = item
        self.path = path
        # Set by verify_manifest when the signatures are not as required:
        # each one's Signature, and how many are valid.
        self.signatures = None
        self.valid_count = None

    @classmethod
    def _from(cls, status, error):
        return cls(status, error.message.decode("utf-8", "backslashreplace"), error.sys_errno, error.item,
                   error.path or None)


def _escaped(text):
    """text (bytes) as the tools show it on a terminal: the library's one rule."""
    out = ctypes.create_string_buffer(4 * len(text) + 1)
    _escape_text(text, len(text), 0, out, len(out))
    return out.value.decode("utf-8")


def _check(status, error):
    if status != 0:
        raise Error._from(status, error)


def _path(path):
    return os.fsencode(path)


Header = namedtuple("Header", "tag length version model machine_id manufacturer item_count stored_crc")
Header.__doc__ = """An image's header: tag (4 bytes), length, version (major << 24 | minor << 16 |
third), model, machine_id, manufacturer (bytes as stored), item_count (the count
it gives), stored_crc (the trailer)."""

Item = namedtuple("Item", "index name file offset size flash_offset part_size")
Item.__doc__ = """A record of an image's table: name and file (bytes as stored), offset and
size of its content in the image, flash_offset and part_size as the parameter
file gives them (flash_offset 0xFFFFFFFF when unset)."""


Verdict = namedtuple("Verdict", "item path verdict line expected found")
Verdict.__doc__ = """A manifest's verdict on one name: item (the index of the item whose data
the path holds, or None for the image's own line), path (the name the line
must have, bytes: the image's name, or the path zarvok -unpack writes, such as
b"Image/boot.img"), verdict ("intact", "damaged" or "missing"), line (the
manifest's line that names it, from 1, or None), expected (that line's
SHA-256, 32 bytes, or None) and found (that of the data, or None when its
content lies outside a damaged image)."""


def _name(name):
    if name is None:
        return None
    return name.encode("utf-8", "surrogateescape") if isinstance(name, str) else bytes(name)


class Image:
    """An image opened with zarvok.open: verified, its table loaded. Close it
    (or use it in a with statement); everything is read through the one
    descriptor it holds."""

    def __init__(self, path, sha256=False):
        error = _Error()
        handle = _image_p()
        flags = _OPEN_ITEM_SHA256 | _OPEN_IMAGE_SHA256 if sha256 else 0
        _check(_open(_path(path), flags, ctypes.byref(handle), ctypes.byref(error)), error)
        self._handle = handle
        raw = _header(handle).contents
        self.header = Header(bytes(raw.tag), raw.length, raw.version, raw.model.bytes(), raw.machine_id.bytes(),
                             raw.manufacturer.bytes(), raw.item_count, raw.stored_crc)
        items = []
        for i in range(_item_count(handle)):
            record = _Item()
            _item(handle, i, ctypes.byref(record))
            items.append(Item(i, record.name.bytes(), record.file.bytes(), record.offset, record.size,
                              record.flash_offset, record.part_size))
        self.items = items

    def close(self):
        if self._handle:
            _close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        # Only when __init__ got as far as holding an image.
        if getattr(self, "_handle", None):
            self.close()

    def _open_handle(self):
        if not self._handle:
            raise ValueError("the image is closed")
        return self._handle

    def _index(self, name):
        """The index of the first item named name (str or bytes, ASCII case
        ignored, as the library compares), or of an Item."""
        handle = self._open_handle()
        if isinstance(name, Item):
            return name.index
        key = name.encode("utf-8", "surrogateescape") if isinstance(name, str) else bytes(name)
        index = _find(handle, key)
        if index < 0:
            raise Error(_E_NOT_FOUND, "no item named " + _escaped(key))
        return index

    def read(self, name):
        """The data of the item (its file, for the parameter item without its
        container) as bytes, holes as zeros."""
        handle = self._open_handle()
        index = self._index(name)
        chunks = []

        def sink(_user, data, size):
            chunks.append(ctypes.string_at(data, size) if data else bytes(size))
            return 0

        error = _Error()
        _check(_read_item(handle, index, _SINK(sink), None, ctypes.byref(error)), error)
        return b"".join(chunks)

    def extract(self, name, path, sha256=None):
        """Writes the item's data to path, replacing what is there in one step.
        With sha256 (32 bytes), only when the data written have that SHA-256:
        else Error "digest_mismatch", and nothing is left at path but what
        was there."""
        handle = self._open_handle()
        error = _Error()
        if sha256 is None:
            _check(_extract(handle, self._index(name), _path(path), ctypes.byref(error)), error)
            return
        if len(sha256) != _SHA256_SIZE:
            raise ValueError("a SHA-256 is 32 bytes")
        digest = (ctypes.c_uint8 * _SHA256_SIZE)(*bytes(sha256))
        _check(_extract_checked(handle, self._index(name), _path(path), digest, ctypes.byref(error)), error)

    def checksums(self, name):
        """(crc32, sha256) of the item's data: the image's CRC-32 as an int,
        the SHA-256 as 32 bytes."""
        handle = self._open_handle()
        crc = ctypes.c_uint32()
        sha = (ctypes.c_uint8 * _SHA256_SIZE)()
        error = _Error()
        _check(_item_checksums(handle, self._index(name), ctypes.byref(crc), sha, ctypes.byref(error)), error)
        return crc.value, bytes(sha)

    def image_sha256(self):
        """The SHA-256 of the whole image file (32 bytes), as sha256sum gives
        it: from the open's one pass with sha256=True, else read now."""
        handle = self._open_handle()
        sha = (ctypes.c_uint8 * _SHA256_SIZE)()
        error = _Error()
        _check(_image_sha256(handle, sha, ctypes.byref(error)), error)
        return bytes(sha)

    def manifest(self, name=None):
        """The image's SHA-256 manifest in sha256sum's format, as bytes: a line
        for the image named name (str or bytes; None: no such line), then one
        for every file zarvok -unpack writes, by its path."""
        handle = self._open_handle()
        chunks = []

        def sink(_user, data, size):
            chunks.append(ctypes.string_at(data, size))
            return 0

        error = _Error()
        _check(_manifest(handle, _name(name), _SINK(sink), None, ctypes.byref(error)), error)
        return b"".join(chunks)

    def check_manifest(self, manifest, name=None):
        """The image held against a manifest (bytes): a list of Verdict, the
        image's line first when name (the image's name in it) is given, then
        one for every file zarvok -unpack writes. A line that does not read
        raises Error "bad_input"."""
        handle = self._open_handle()
        data = bytes(manifest)
        verdicts = []

        def take(_user, pointer):
            v = pointer.contents
            verdicts.append(Verdict(None if v.item < 0 else v.item, v.path.bytes(), _VERDICT_NAMES[v.verdict],
                                    v.line or None, bytes(v.expected) if v.line else None,
                                    bytes(v.found) if v.summed else None))
            return 0

        error = _Error()
        _check(_check_manifest(handle, data, len(data), _name(name), _VERDICTS(take), None, ctypes.byref(error)),
               error)
        return verdicts

    def unpack(self, dest):
        """What zarvok -unpack does: every item written into dest."""
        handle = self._open_handle()
        error = _Error()
        _check(_unpack(handle, _path(dest), None, None, ctypes.byref(error)), error)


def open(path, sha256=False):  # pylint: disable=redefined-builtin
    """Opens and verifies the image at path: an Image. With sha256, the pass
    that verifies it also sums every item and the whole file (checksums,
    image_sha256, manifest and check_manifest then read nothing)."""
    return Image(path, sha256)


def pack(src, image, list=None):  # pylint: disable=redefined-builtin
    """What zarvok -pack does: packs the source directory src into image,
    from the package list list when given, else from src's package-file."""
    request = _PackRequest(ctypes.sizeof(_PackRequest), _path(src), _path(image),
                           None if list is None else _path(list), 0, None, None)
    error = _Error()
    _check(_pack(ctypes.byref(request), None, None, ctypes.byref(error)), error)


Signature = namedtuple("Signature", "verdict key_type fingerprint signers_line principals")
Signature.__doc__ = """One signature's verdict from verify_manifest: verdict ("valid", "malformed",
"wrong_namespace", "unknown_key", "not_yet_valid", "expired", "tampered",
"unsupported", "duplicate"), key_type ("ssh-ed25519", ... or "" when the file
is malformed before it), fingerprint ("SHA256:...", as ssh-keygen -l prints
it, or ""), signers_line (the line of the signers file that lists the key,
0 when none) and principals (that line's principals field as bytes, b"" when
none)."""


def verify_manifest(manifest, signatures, signers, require=1, namespace="zarvok", now=None):
    """Verifies OpenSSH signatures (ssh-keygen -Y sign -n zarvok) of the bytes
    manifest: signatures is a list of signature files' bytes, signers the
    bytes of an allowed_signers file. now (seconds since the epoch, default
    the current time) is when the lines' valid-after and valid-before are
    judged. Returns (list of Signature, valid_count) when at least require
    distinct listed keys signed validly; raises Error otherwise: status_name
    "not_signed" (with .signatures and .valid_count set), or "bad_input" for
    a signers file the library refuses (a line that does not read, a
    cert-authority line)."""
    manifest, signers = bytes(manifest), bytes(signers)
    files = [bytes(s) for s in signatures]
    count = len(files)
    request = _SignatureRequest()
    request.struct_size = ctypes.sizeof(_SignatureRequest)
    request.manifest, request.manifest_size = manifest, len(manifest)
    request.signatures = (ctypes.c_char_p * count)(*files)
    request.signature_sizes = (ctypes.c_size_t * count)(*[len(f) for f in files])
    request.signature_count = count
    request.signers, request.signers_size = signers, len(signers)
    request.sig_namespace = namespace.encode("utf-8") if isinstance(namespace, str) else bytes(namespace)
    request.now = int(time.time()) if now is None else int(now)
    request.require = require
    results = (_SignatureResult * max(count, 1))()
    valid = ctypes.c_size_t()
    error = _Error()
    status = _verify_manifest(ctypes.byref(request), results, ctypes.byref(valid), ctypes.byref(error))
    if status not in (0, _E_NOT_SIGNED):
        raise Error._from(status, error)
    verdicts = [Signature(_verdict_name(r.verdict).decode("ascii"), r.key_type.decode("ascii"),
                          r.fingerprint.decode("ascii"), r.signers_line, r.principals.bytes())
                for r in results[:count]]
    if status != 0:
        failure = Error._from(status, error)
        failure.signatures = verdicts
        failure.valid_count = valid.value
        raise failure
    return verdicts, valid.value
