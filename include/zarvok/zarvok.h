/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The Zarvok authors */
/*
 * libzarvok: firmware update images read, verified, unpacked and packed.
 * The whole public contract is this header (and zarvok/version.h, which it
 * includes); everything else in the library is private and may change.
 *
 * Plain C99. Nothing here prints, exits, installs a signal handler or reads
 * the environment (but the local time zone the C library reads for the
 * times of a signers file written without "Z"), and nothing holds
 * process-wide state but the list of aside files a program asks for
 * (zarvok_track_aside_files): every call works on its own arguments, so two
 * packs may run in two threads at once.
 *
 * Conventions of every function below:
 * - A function that can fail returns a zarvok_status, ZARVOK_OK (0) on
 *   success, and fills the zarvok_error it is given (which may be NULL)
 *   only when it fails; on success that error is left as it was.
 * - Texts are zarvok_text: a pointer and a length. Texts taken from an image,
 *   a package list or a parameter file may hold any bytes but zero; escape
 *   them before they reach a terminal.
 * - Memory the library hands out (an image, its header, items, partitions,
 *   the texts in them) is the library's and stays valid until zarvok_close
 *   of that image. Memory an event points at is valid only during the call
 *   of the callback that receives it.
 * - Records the library hands out by pointer (zarvok_header, zarvok_item,
 *   zarvok_partition, zarvok_event) only ever grow at their end. Records the
 *   caller fills (zarvok_pack_request) say their size in struct_size.
 * - Item indexes are those of the image's table, from 0; -1 means none.
 * - Thread safety: the functions that take a const zarvok_image may run on
 *   one image from several threads at once (they read through positioned
 *   reads and keep nothing but what each call owns); zarvok_close must not
 *   run at the same time as any other call on that image. Different images
 *   are independent. Callbacks run on the calling thread.
 */
#ifndef ZARVOK_ZARVOK_H
#define ZARVOK_ZARVOK_H

#include <stddef.h>
#include <stdint.h>

#include <zarvok/version.h>

#if defined(__GNUC__) && __GNUC__ >= 4
/// What the shared library exports; everything it does not mark stays hidden.
#define ZARVOK_API __attribute__((visibility("default")))
#else
#define ZARVOK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ------------------------------------------------------------ */

/// The library's version as "MAJOR.MINOR.PATCH" (ZARVOK_VERSION_STRING of the
/// build it comes from). A static text; thread-safe.
ZARVOK_API const char *zarvok_version(void);
/// The library's ZARVOK_VERSION_NUMBER, to compare with the headers'.
ZARVOK_API unsigned zarvok_version_number(void);

/* ---- Status, step, detail, error ---------------------------------------- */

/// What kind of failure a call met. The numbers are fixed: new kinds are only
/// added at the end.
typedef enum zarvok_status {
  ZARVOK_OK = 0,
  ZARVOK_E_BAD_ARGUMENT = 1,      ///< a NULL where a value is needed, an index past the table, unknown flags, a struct_size this library does not know
  ZARVOK_E_NO_MEMORY = 2,         ///< an allocation failed
  ZARVOK_E_INTERNAL = 3,          ///< a failure the library did not foresee
  ZARVOK_E_CANCELLED = 4,         ///< a callback returned nonzero
  ZARVOK_E_OPEN = 5,              ///< a file or directory cannot be opened or created (sys_errno)
  ZARVOK_E_READ = 6,              ///< a read failed (sys_errno), or the file ended before the bytes it should hold (sys_errno 0)
  ZARVOK_E_WRITE = 7,             ///< a write, a flush or a rename failed, or an output took fewer bytes (sys_errno)
  ZARVOK_E_NOT_REGULAR = 8,       ///< a FIFO, a device, a socket where a regular file (or, for items and images written, a block device) must be
  ZARVOK_E_NOT_IMAGE = 9,         ///< the header's tag is not "QVZK"
  ZARVOK_E_TRUNCATED = 10,        ///< the file ends before its trailer, header or records do
  ZARVOK_E_CRC_MISMATCH = 11,     ///< the trailer is not the CRC of the bytes before it; detail tells what the file looks like
  ZARVOK_E_DAMAGED_TABLE = 12,    ///< the header or records cannot be right: a count, a length, a content outside the file
  ZARVOK_E_DAMAGED_CONTAINER = 13,  ///< a parameter container fails its own size, tag, length or CRC
  ZARVOK_E_UNSAFE_NAME = 14,      ///< a stored file name that no item may be written under (detail: which rule)
  ZARVOK_E_UNSAFE_OUTPUT = 15,    ///< an output would go through a link or into a directory that another user controls
  ZARVOK_E_SAME_FILE = 16,        ///< an output is a file that the call reads: the image, an item file, a list
  ZARVOK_E_CONFLICT = 17,         ///< two outputs need one path, as a file and as a directory
  ZARVOK_E_NOT_FOUND = 18,        ///< no such item, no named package list, no item named "parameter"
  ZARVOK_E_BAD_INPUT = 19,        ///< a package list or parameter file the format cannot take (detail: why)
  ZARVOK_E_TOO_LARGE = 20,        ///< a file beyond the size the step reads (expected: the limit; found: its size)
  ZARVOK_E_CHANGED = 21,          ///< an input file changed while it was read
  ZARVOK_E_LAYOUT = 22,           ///< the partition layout does not hold: overlaps, items that do not fit
  ZARVOK_E_NOT_SIGNED = 23,       ///< fewer valid signatures by distinct listed keys than required (expected: required; found: valid)
  ZARVOK_E_DIGEST_MISMATCH = 24   ///< data written does not have the SHA-256 it was asked to have; nothing is left in its place
} zarvok_status;

/// A stable short name of a status ("ok", "open", "crc_mismatch", ...), for
/// scripts and logs; "unknown" for a number this library does not know.
ZARVOK_API const char *zarvok_status_name(zarvok_status status);

/// Which step of a call failed (or a finding is about): a program words its
/// messages by it. The numbers are fixed.
typedef enum zarvok_step {
  ZARVOK_STEP_NONE = 0,          ///< before any step: arguments
  ZARVOK_STEP_OPEN_IMAGE = 1,    ///< opening the image to read it
  ZARVOK_STEP_CRC = 2,           ///< the trailer against the bytes before it (the header not yet trusted)
  ZARVOK_STEP_TABLE = 3,         ///< the header and the records, after the CRC passed (or was not asked for)
  ZARVOK_STEP_CONTAINER = 4,     ///< a parameter container: made while packing, checked or read after
  ZARVOK_STEP_PACKAGE_LIST = 5,  ///< reading the package list
  ZARVOK_STEP_PARAM_FILE = 6,    ///< reading the parameter file
  ZARVOK_STEP_LAYOUT = 7,        ///< the items against the parameter item, the partitions and each other
  ZARVOK_STEP_CREATE_IMAGE = 8,  ///< creating the image file (or opening the block device) to write
  ZARVOK_STEP_ITEM_FILE = 9,     ///< an item's file: checked, read and copied into the image
  ZARVOK_STEP_HEADER = 10,       ///< writing the header and the records
  ZARVOK_STEP_TRAILER = 11,      ///< computing and appending the trailer
  ZARVOK_STEP_PLACE_IMAGE = 12,  ///< renaming the finished image over its path
  ZARVOK_STEP_DESTINATION = 13,  ///< the directory an unpack writes into
  ZARVOK_STEP_OUTPUT = 14,       ///< creating and writing one item's output
  ZARVOK_STEP_ITEM_DATA = 15,    ///< reading an item's data out of the image
  ZARVOK_STEP_PLACE_OUTPUT = 16, ///< renaming a complete output over its path
  ZARVOK_STEP_PROFILE = 17,      ///< reading a device profile
  ZARVOK_STEP_MANIFEST = 19      ///< a SHA-256 manifest: written, or read and held against the image
} zarvok_step;

ZARVOK_API const char *zarvok_step_name(zarvok_step step);

/// What exactly a failure or a finding is, where its status covers several
/// (the table in docs/api.md gives each one's status and step). The numbers
/// are fixed.
typedef enum zarvok_detail {
  ZARVOK_DETAIL_NONE = 0,
  /* ZARVOK_E_CRC_MISMATCH: what the file is, told from its first bytes and size */
  ZARVOK_DETAIL_NOT_AN_IMAGE = 1,      ///< its tag is not "QVZK"
  ZARVOK_DETAIL_TRUNCATED = 2,         ///< its header gives a longer length than it holds
  ZARVOK_DETAIL_EXTENDED = 3,          ///< bytes follow the length its header gives
  ZARVOK_DETAIL_TOO_SHORT = 4,         ///< tag right, but too short to hold a header
  ZARVOK_DETAIL_CONTENTS = 5,          ///< tag and length right: damaged contents
  /* ZARVOK_E_DAMAGED_TABLE */
  ZARVOK_DETAIL_COUNT_TOO_LARGE = 10,  ///< the records of the count do not fit before the trailer (found: the count)
  ZARVOK_DETAIL_COUNT_NEGATIVE = 11,   ///< found: the count
  ZARVOK_DETAIL_LENGTH_MISMATCH = 12,  ///< expected: the header's length; found: the bytes before the trailer
  ZARVOK_DETAIL_CONTENT_OUTSIDE = 13,  ///< an item's content runs past the trailer (found: the bytes before it)
  /* ZARVOK_E_DAMAGED_CONTAINER, and zarvok_partitions */
  ZARVOK_DETAIL_CONTAINER_SIZE = 20,    ///< shorter than its 12 bytes of framing or longer than 16384 (found: its size)
  ZARVOK_DETAIL_CONTAINER_TAG = 21,     ///< no "PARM" in front
  ZARVOK_DETAIL_CONTAINER_LENGTH = 22,  ///< expected: the content's length; found: the stored length
  ZARVOK_DETAIL_CONTAINER_CRC = 23,     ///< expected: the stored CRC; found: the content's
  /* ZARVOK_E_UNSAFE_NAME: the rule a stored file name breaks ('\' read as '/') */
  ZARVOK_DETAIL_NAME_EMPTY = 30,
  ZARVOK_DETAIL_NAME_ABSOLUTE = 31,
  ZARVOK_DETAIL_NAME_DOT_DOT = 32,      ///< a ".." component anywhere
  ZARVOK_DETAIL_NAME_ENDS_EMPTY = 33,   ///< ends in '/'
  ZARVOK_DETAIL_NAME_ENDS_IN_DOT = 34,  ///< its last component is "."
  /* ZARVOK_E_UNSAFE_OUTPUT */
  ZARVOK_DETAIL_SYMLINK = 40,      ///< a symbolic link where a directory of the output belongs, or another user's link in a sticky, world-writable directory
  ZARVOK_DETAIL_OTHER_OWNER = 41,  ///< a directory of the output belongs to another user
  /* ZARVOK_E_CONFLICT (found: the earlier item) */
  ZARVOK_DETAIL_IMAGE_DIR = 45,   ///< item's output is inside the directory "Image", the earlier item's is the file
  ZARVOK_DETAIL_IMAGE_FILE = 46,  ///< item's output is the file "Image", the earlier item's is inside the directory
  /* ZARVOK_E_BAD_INPUT: the package list */
  ZARVOK_DETAIL_LINE_SYNTAX = 50,       ///< a line without its two fields
  ZARVOK_DETAIL_NAME_TOO_LONG = 51,     ///< expected: the longest name (31)
  ZARVOK_DETAIL_FILE_TOO_LONG = 52,     ///< expected: the longest file text (59)
  ZARVOK_DETAIL_TOO_MANY_ITEMS = 53,    ///< expected: the most items an image holds; found: the items read
  ZARVOK_DETAIL_MARKERS = 54,           ///< a file text reaches the bytes the high-word markers need
  ZARVOK_DETAIL_PARAMETER_SHARED = 55,  ///< the parameter item and an item of another name share a file
  /* ZARVOK_E_BAD_INPUT: the parameter file */
  ZARVOK_DETAIL_VERSION_WITHOUT_DOT = 60,  ///< a FIRMWARE_VER value without '.'
  ZARVOK_DETAIL_VERSION_MAJOR = 61,        ///< its first number does not read
  ZARVOK_DETAIL_VERSION_MINOR = 62,        ///< its second number does not read
  ZARVOK_DETAIL_PARTITION_ENTRY = 63,      ///< an mtdparts entry followed by ',' does not read
  ZARVOK_DETAIL_LAST_PARTITION_ENTRY = 64, ///< the last mtdparts entry does not read
  ZARVOK_DETAIL_NO_VERSION = 65,           ///< no line gives a firmware version
  ZARVOK_DETAIL_NO_PARTITION_LIST = 66,    ///< no mtdparts line
  ZARVOK_DETAIL_TOO_MANY_PARTITIONS = 67,  ///< expected: the most partitions a parameter file may list
  /* the partition layout of an image (zarvok_partitions, ZARVOK_FINDING_NO_LAYOUT) */
  ZARVOK_DETAIL_NO_PARAMETER_ITEM = 70,    ///< no item named "parameter"
  ZARVOK_DETAIL_PARAMETER_EMPTY = 71,
  ZARVOK_DETAIL_PARAMETER_TOO_LARGE = 72,  ///< larger than a container can be
  ZARVOK_DETAIL_NO_PARTITIONS = 73,        ///< the mtdparts line lists no partition
  /* ZARVOK_FINDING_SECTOR_UNIT: why the layout reads as 512-byte sectors */
  ZARVOK_DETAIL_MOST_MISFIT = 80,          ///< more than half the items with a partition size do not fit
  ZARVOK_DETAIL_PARAMETER_FITS_NONE = 81,  ///< no partition with a size could hold even the parameter item
  /* a device profile (zarvok_profile_open; the fault tells the place and key) */
  ZARVOK_DETAIL_PROFILE_SYNTAX = 90,       ///< not TOML
  ZARVOK_DETAIL_PROFILE_UNKNOWN_KEY = 91,  ///< a table or key the profile does not have
  ZARVOK_DETAIL_PROFILE_WRONG_TYPE = 92,   ///< a value of another type than its key takes
  ZARVOK_DETAIL_PROFILE_BAD_SIZE = 93,     ///< a size that does not read ("32 GiB", "4 MiB", a number of bytes)
  ZARVOK_DETAIL_PROFILE_BAD_PERCENT = 94,  ///< a percentage that does not read ("10%", 0 to 100)
  ZARVOK_DETAIL_PROFILE_BAD_UNIT = 95,     ///< a part_unit that is not "bytes", "sectors" or 1 to ZARVOK_PART_UNIT_MAX
  /* ZARVOK_E_BAD_INPUT: the allowed signers file (found: the line, 1 the first) */
  ZARVOK_DETAIL_SIGNERS_LINE = 96,            ///< a line that does not read as OpenSSH's `principals [options] keytype base64`
  ZARVOK_DETAIL_SIGNERS_CERT_AUTHORITY = 97,  ///< a cert-authority line: certificates are not verified
  /* ZARVOK_E_BAD_INPUT at ZARVOK_STEP_MANIFEST (found: the line, from 1) */
  ZARVOK_DETAIL_MANIFEST_LINE = 98,        ///< neither "HASH  NAME", "HASH *NAME" nor "SHA256 (NAME) = HASH", or a zero byte in it
  ZARVOK_DETAIL_MANIFEST_DIGEST = 99,      ///< its digest is not 64 hexadecimal digits
  ZARVOK_DETAIL_MANIFEST_ESCAPE = 100,     ///< an escaped line (begun with a backslash) whose name holds a backslash not followed by another, 'n' or 'r'
  ZARVOK_DETAIL_MANIFEST_DUPLICATE = 101,  ///< a name the check needs is on two lines (expected: the earlier line)
  /* ZARVOK_E_CONFLICT at ZARVOK_STEP_MANIFEST */
  ZARVOK_DETAIL_MANIFEST_IMAGE_NAME = 102  ///< the image's name is the path of a file -unpack writes (item: that file's item)
} zarvok_detail;

ZARVOK_API const char *zarvok_detail_name(zarvok_detail detail);

#define ZARVOK_ERROR_MESSAGE_SIZE 256
#define ZARVOK_ERROR_PATH_SIZE 4096

/// Why a call failed. The caller owns it (on the stack, say) and it owns
/// nothing: no pointer in it, nothing to free. Filled only by a call that
/// fails; every field is then set.
typedef struct zarvok_error {
  zarvok_status status;
  zarvok_step step;
  zarvok_detail detail;
  int sys_errno;       ///< errno of the system call that failed, else 0
  int64_t item;        ///< the item concerned, or -1
  /// The numbers the failure is about, where it has them (its detail or
  /// status says which); else 0. A stored and a computed CRC, a limit and a
  /// size, the bytes asked for and those read.
  uint64_t expected;
  uint64_t found;
  /// The library's own wording, for people: one line, at most 255 bytes and
  /// zero-terminated; texts from inputs are escaped in it (\xNN). Programs
  /// that word their own messages use the fields above instead.
  char message[ZARVOK_ERROR_MESSAGE_SIZE];
  /// The path concerned, where there is one, as bytes (not escaped),
  /// zero-terminated; empty when there is none. A longer path is cut to 4095
  /// bytes here; the events of a call carry it whole.
  char path[ZARVOK_ERROR_PATH_SIZE];
  uint64_t reserved[4];  ///< set to 0: room for fields a later version adds
} zarvok_error;

/* ---- Texts and events ---------------------------------------------------- */

/// A text of size bytes at data. data is never NULL. The header's and the
/// partitions' texts are also followed by a zero byte; an item's text that
/// fills its whole field in the record, and texts of an event, need not be.
typedef struct zarvok_text {
  const char *data;
  size_t size;
} zarvok_text;

/// What happened, in the order it happens. Each kind sets the fields its
/// comment names; the others are -1 (indexes), empty (texts) or 0.
typedef enum zarvok_event_kind {
  /// The call fails right after this event, with error's status: error is
  /// set, with the texts of that step (docs/api.md lists them per failure).
  ZARVOK_EVENT_ERROR = 1,
  /* zarvok_pack */
  /// An item's file is about to be copied in: item, name, file, path (the
  /// source directory, then the file text).
  ZARVOK_EVENT_ITEM_ADD = 2,
  /// An item gets the content of the earlier item other, stored once: item,
  /// other, name, file, path.
  ZARVOK_EVENT_ITEM_SHARED = 3,
  /// An item's content is in: item, name, file, path, offset (where it
  /// starts in the image), size (its bytes), blocks (2048-byte blocks).
  ZARVOK_EVENT_ITEM_ADDED = 4,
  /// The header is written; the trailer is about to be appended.
  ZARVOK_EVENT_TRAILER = 5,
  /* zarvok_unpack */
  /// The destination is ready; the first item follows.
  ZARVOK_EVENT_UNPACK_START = 6,
  /// An item's output is created and its data is about to be copied: item,
  /// name, file, path (the output), offset (where its content starts in the
  /// image), size (the bytes of data: the parameter item's without its
  /// container, negative for a "container" shorter than its framing).
  ZARVOK_EVENT_ITEM_EXTRACT = 7,
  /* zarvok_check_table */
  /// A fault of the table or of a container: error (status, detail, item,
  /// numbers), item, offset and size of the item's content.
  ZARVOK_EVENT_TABLE_FAULT = 8,
  /* zarvok_check_unpack */
  /// Items other and item (the later, which -unpack keeps) unpack to one
  /// file with different data: item, other, name (item's), path (the output,
  /// relative to the destination: "boot.img", "Image/boot.img").
  ZARVOK_EVENT_SAME_OUTPUT = 9,
  /* zarvok_check_layout: every item first, then problems, hints and notes */
  /// How item fits its partition: item, finding (FITS, GROWS, MISFIT or
  /// NO_PARTITION), size (its stored size), part_bytes (its partition's size
  /// in bytes), overflow (bytes over, for a misfit).
  ZARVOK_EVENT_ITEM_FIT = 10,
  ZARVOK_EVENT_LAYOUT_PROBLEM = 11,  ///< finding, with the fields it names
  ZARVOK_EVENT_LAYOUT_HINT = 12,     ///< advice, never a verdict
  ZARVOK_EVENT_LAYOUT_NOTE = 13,
  /* zarvok_unpack_path */
  /// The image's CRC matched and its table is loaded: the unpack follows.
  ZARVOK_EVENT_IMAGE_VERIFIED = 14
} zarvok_event_kind;

/// What a layout finding is about (ZARVOK_EVENT_ITEM_FIT and the layout
/// events). The numbers are fixed.
typedef enum zarvok_finding {
  ZARVOK_FINDING_NONE = 0,
  ZARVOK_FINDING_FITS = 1,                ///< item's stored size is at most its partition's
  ZARVOK_FINDING_GROWS = 2,               ///< item's partition grows to the end of the flash
  ZARVOK_FINDING_MISFIT = 3,              ///< item is larger than its partition (size, part_bytes, overflow)
  ZARVOK_FINDING_NO_PARTITION = 4,        ///< item has no flash offset: a problem with content, a note without
  /// The flash ranges of item and other meet: each from its flash offset
  /// times the unit, for its stored size.
  ZARVOK_FINDING_ITEMS_OVERLAP = 5,
  ZARVOK_FINDING_PARTITIONS_OVERLAP = 6,  ///< partitions other_partition (the earlier) and partition meet
  ZARVOK_FINDING_UNFILLED_PARTITION = 7,  ///< note: no item with content starts at partition
  ZARVOK_FINDING_NO_LAYOUT = 8,           ///< note: no layout to check against (detail; error when reading it failed)
  ZARVOK_FINDING_SECTOR_UNIT = 9,         ///< hint: every item fits in 512-byte sectors (detail: why it was tried)
  ZARVOK_FINDING_MISSPELT_NAME = 10,      ///< hint: item has no partition, partition holds no item
  ZARVOK_FINDING_PARTITION_MISMATCH = 11  ///< item's record names other numbers than partition: a problem with content, a note without
} zarvok_finding;

/// One event. Kind-specific fields as zarvok_event_kind says.
typedef struct zarvok_event {
  zarvok_event_kind kind;
  int64_t item;       ///< the item concerned, or -1
  int64_t other;      ///< another item the event is about, or -1
  /// A partition, by its place in the parameter file's mtdparts list (for
  /// an image, as zarvok_partitions lists them), or -1.
  int64_t partition;
  int64_t other_partition;  ///< another partition, or -1
  zarvok_text name;   ///< the item's name, as stored or as the package list gives it
  zarvok_text file;   ///< the item's file text, as stored or as the package list gives it
  /// The file concerned: the caller's path, or a directory the caller gave
  /// followed by a text from a package list, a parameter file or an image.
  zarvok_text path;
  /// How many leading bytes of path the caller gave (with the '/' the
  /// library put after a directory); what follows came from an input file.
  /// path.size when all of it is the caller's, 0 when none is (the end of
  /// another user's symbolic link).
  size_t path_given;
  /// A text of the step: the package list line at fault (its line end and
  /// leading blanks taken off), a partition's name, another item's name.
  zarvok_text text;
  uint64_t line;        ///< the package list line at fault, from 1
  uint64_t offset;      ///< a position in the image, or on the flash in bytes
  int64_t size;         ///< a length in bytes
  uint64_t blocks;      ///< 2048-byte blocks
  uint64_t part_bytes;  ///< a partition's size in bytes
  uint64_t overflow;    ///< bytes beyond a partition
  zarvok_finding finding;
  zarvok_detail detail;
  /// ZARVOK_EVENT_ERROR, ZARVOK_EVENT_TABLE_FAULT, and a NO_LAYOUT finding
  /// whose layout could not be read: the failure, as the call's own error
  /// gets it. Else NULL.
  const zarvok_error *error;
  /// A LAYOUT_PROBLEM that follows from another problem of the same call
  /// (zarvok_check_layout says when): that problem, by its place among the
  /// call's LAYOUT_PROBLEM events, from 0 (it may come before or after this
  /// one, and is itself a problem of its own). -1 for a problem of its own
  /// and for every other event.
  int64_t cause;
} zarvok_event;

/// Receives the events of a call, on the calling thread. user is the
/// pointer the call was given. Returns 0 to go on; nonzero asks the call to
/// stop as soon as it safely can: zarvok_pack and zarvok_unpack then fail
/// with ZARVOK_E_CANCELLED (a pack leaves the image path as it was, an
/// unpack the outputs already written), the checks stop reporting and
/// return what they found so far. The return of an ERROR event is ignored.
/// The callback must not close the image the call works on.
typedef int (*zarvok_events_fn)(void *user, const zarvok_event *event);

/// Receives how far a long call has come: done of total bytes of its work
/// (done never above total), on the thread that made the call, at most
/// about four times a second and never in its first quarter second, so a
/// short call reports nothing. Only the calls that name it say what total
/// counts. The callback must not close the image the call works on.
typedef void (*zarvok_progress_fn)(void *user, uint64_t done, uint64_t total);

/* ---- Images -------------------------------------------------------------- */

/// An update image opened once: its CRC, table, containers and every item's
/// data are all read through the one descriptor it holds, whatever takes its
/// path meanwhile.
typedef struct zarvok_image zarvok_image;

/// Skip the CRC pass: only the header and the records are read, at the same
/// cost whatever the image's size (to list names, say). The table is bounded
/// as usual.
#define ZARVOK_OPEN_NO_VERIFY 0x1u
/// Give back an image that fails its verification all the same (to show
/// what can be read safely of it): the call returns the failure, with error
/// filled, and sets *image whenever the file was opened as a regular file.
/// The header then holds what its bytes say (zeros past the end of a short
/// file) and the table its records when they could be read, else none;
/// zarvok_check_table reports, first, why they could not.
#define ZARVOK_OPEN_KEEP_DAMAGED 0x2u
/// Also sum up every item's data, its CRC-32 (ZARVOK_OPEN_ITEM_CRCS) or its
/// CRC-32 and SHA-256 (ZARVOK_OPEN_ITEM_SHA256), in the pass that verifies
/// the CRC, so that zarvok_item_checksums reads nothing afterwards; contents
/// outside the image are left out. Refused with ZARVOK_OPEN_NO_VERIFY. With
/// more than one usable processor (the calling thread's affinity mask) the
/// SHA-256 are taken on threads of the library's own, which take no
/// asynchronous signal and are joined before the open returns.
#define ZARVOK_OPEN_ITEM_CRCS 0x4u
#define ZARVOK_OPEN_ITEM_SHA256 0x8u
/// With ZARVOK_OPEN_ITEM_CRCS or ZARVOK_OPEN_ITEM_SHA256 (refused without
/// either): that pass also takes the SHA-256 of the whole file, for
/// zarvok_image_sha256, at the cost of a second hash of every byte (on
/// another processor when there is one).
#define ZARVOK_OPEN_IMAGE_SHA256 0x10u

/// Opens the image at path for reading, without waiting on a FIFO; only a
/// regular file is taken (a directory fails with ZARVOK_E_OPEN, EISDIR).
/// Then, unless ZARVOK_OPEN_NO_VERIFY, compares the CRC of every byte before
/// the trailer with the trailer (before any header byte is trusted; holes
/// are never read), reads the header, checks its tag and loads the records:
/// the item count with its extension, trusted only as far as its records fit
/// before the trailer. This is what -unpack accepts; zarvok_check_table is
/// the stricter check. On success *image is a new image that the caller
/// closes with zarvok_close. On failure *image is NULL (but see
/// ZARVOK_OPEN_KEEP_DAMAGED) and error tells the step: ZARVOK_STEP_OPEN_IMAGE
/// (OPEN, NOT_REGULAR), ZARVOK_STEP_CRC (READ, TRUNCATED, CRC_MISMATCH with
/// expected the stored CRC, found the computed one and detail what the file
/// looks like) or ZARVOK_STEP_TABLE, the CRC having passed (READ, TRUNCATED,
/// NOT_IMAGE, DAMAGED_TABLE with found the count). Unknown flags:
/// ZARVOK_E_BAD_ARGUMENT. Thread-safe.
ZARVOK_API zarvok_status zarvok_open(const char *path, unsigned flags, zarvok_image **image,
                                     zarvok_error *error);

/// The same for a file already open for reading as fd. The image gets a
/// duplicate of fd (close-on-exec): the caller keeps fd, may close it at
/// once, and its file position is never moved.
ZARVOK_API zarvok_status zarvok_open_fd(int fd, unsigned flags, zarvok_image **image, zarvok_error *error);

/// zarvok_open, telling progress how far its pass over the image has come
/// (total: the bytes before the trailer, read for the CRC and, with
/// ZARVOK_OPEN_ITEM_CRCS or _SHA256, the sums; nothing with
/// ZARVOK_OPEN_NO_VERIFY). The image keeps progress and user for its own
/// long calls: zarvok_unpack (total: the data of every item it writes) and
/// zarvok_extract (the item's data). progress NULL: zarvok_open itself.
ZARVOK_API zarvok_status zarvok_open_progress(const char *path, unsigned flags, zarvok_progress_fn progress,
                                              void *user, zarvok_image **image, zarvok_error *error);
/// The same for a descriptor, as zarvok_open_fd.
ZARVOK_API zarvok_status zarvok_open_fd_progress(int fd, unsigned flags, zarvok_progress_fn progress, void *user,
                                                 zarvok_image **image, zarvok_error *error);

/// Closes the image and frees everything it handed out. NULL is ignored.
ZARVOK_API void zarvok_close(zarvok_image *image);

/// The descriptor the image reads through, to tell whether an output is the
/// image (fstat). It stays the image's: do not close it or move its
/// position.
ZARVOK_API int zarvok_image_fd(const zarvok_image *image);

/// The header of an image, and what opening it measured.
/// (No typedef: the type is struct zarvok_header, as struct stat is stat's.)
struct zarvok_header {
  uint8_t tag[4];           ///< the first four bytes: "QVZK" in an image
  uint64_t length;          ///< the image length it gives, high word included: in an intact image, the file's size without the trailer
  uint32_t version;         ///< packed: major << 24 | minor << 16 | third
  zarvok_text model;        ///< machine model, up to its first zero byte
  zarvok_text machine_id;
  zarvok_text manufacturer;
  /// The record count it gives, the extension included; negative or beyond
  /// the records loaded only in a damaged image (zarvok_item_count gives
  /// those).
  int64_t item_count;
  uint32_t stored_crc;      ///< the trailer
  uint32_t computed_crc;    ///< the CRC of the bytes before it, when ZARVOK_HEADER_CRC_CHECKED
  uint64_t file_size;       ///< the file's size when it was opened, trailer included
  uint32_t count_extension; ///< the extension's count when the header carries one, else 0
  unsigned flags;           ///< ZARVOK_HEADER_*
};
#define ZARVOK_HEADER_LENGTH_MARKED 0x1u  ///< the length carries a high word
#define ZARVOK_HEADER_COUNT_EXTENDED 0x2u ///< the count carries the extension
#define ZARVOK_HEADER_CRC_CHECKED 0x4u    ///< computed_crc was computed
#define ZARVOK_HEADER_TABLE_LOADED 0x8u   ///< the records were read (always, but in a damaged image)

/// The image's header; never NULL for an open image.
ZARVOK_API const struct zarvok_header *zarvok_header(const zarvok_image *image);

/// The number of records loaded.
ZARVOK_API size_t zarvok_item_count(const zarvok_image *image);

/// One record of the table. (No typedef: the type is struct zarvok_item.)
struct zarvok_item {
  zarvok_text name;       ///< as stored, up to its first zero byte (at most 32 bytes)
  zarvok_text file;       ///< as stored, up to its first zero byte (at most 60 bytes: a long text runs into the marker bytes)
  uint64_t offset;        ///< where its content starts in the image, high word included
  uint64_t size;          ///< its content's bytes, high word included
  uint32_t flash_offset;  ///< its partition's start as the parameter file gives it (no unit), or ZARVOK_UNSET_FLASH_OFFSET
  uint32_t part_size;     ///< its partition's size as the parameter file gives it
  /// The earlier item whose content it shares (the first with the same file
  /// text, ASCII case ignored, at the same offset and size), or -1.
  int64_t shared_with;
  uint32_t blocks;        ///< the 2048-byte blocks its content occupies, as stored
  unsigned flags;         ///< ZARVOK_ITEM_*
  /// Its data, as zarvok_read_item gives it: the content, but for an item
  /// named "parameter" (any case) the file inside its container, 8 bytes on
  /// and 12 bytes shorter (negative for a content shorter than that).
  uint64_t data_offset;
  int64_t data_size;
};
#define ZARVOK_UNSET_FLASH_OFFSET 0xFFFFFFFFu
/// Contents are stored in blocks of this many bytes.
#define ZARVOK_BLOCK_SIZE 2048u
/// A parameter container: 12 bytes of framing around the file, 16384 bytes
/// at most in all.
#define ZARVOK_CONTAINER_OVERHEAD 12u
#define ZARVOK_CONTAINER_MAX 16384u
#define ZARVOK_ITEM_OFFSET_MARKED 0x1u  ///< offset carries a high word
#define ZARVOK_ITEM_SIZE_MARKED 0x2u    ///< size carries a high word
#define ZARVOK_ITEM_PARAMETER 0x4u      ///< named "parameter" (ASCII case ignored)
#define ZARVOK_ITEM_IN_IMAGE 0x8u       ///< its content lies before the trailer (or it has none)

/// Fills *item with record i: made when asked, so that a table of the most
/// items costs the image no second copy; its texts point into the image and
/// stay valid until it is closed. ZARVOK_E_BAD_ARGUMENT (and *item left as
/// it was) when i is not below zarvok_item_count.
ZARVOK_API zarvok_status zarvok_item(const zarvok_image *image, size_t i, struct zarvok_item *item);

/// The first item whose name equals name (zero-terminated) ignoring ASCII
/// letter case, or -1.
ZARVOK_API int64_t zarvok_find(const zarvok_image *image, const char *name);

/* ---- Reading and writing items ------------------------------------------ */

/// Receives an item's data in order: size bytes at data, or, with data
/// NULL, a hole of size zero bytes that was never read. Chunks are at most
/// a megabyte. Returns 0 to go on, nonzero to stop (ZARVOK_E_CANCELLED).
typedef int (*zarvok_sink_fn)(void *user, const void *data, uint64_t size);

/// Hands item i's data (see zarvok_item's data_offset) to sink; nothing for
/// a size below 1. A long item is read ahead on a second thread while sink
/// works. An item whose content does not lie before the trailer is refused
/// before anything is read (ZARVOK_E_DAMAGED_TABLE, CONTENT_OUTSIDE).
/// ZARVOK_E_READ when a read fails or the image ends first (sys_errno 0),
/// sink having had what came before.
ZARVOK_API zarvok_status zarvok_read_item(const zarvok_image *image, size_t i, zarvok_sink_fn sink, void *user,
                                          zarvok_error *error);

/// Reads size bytes of item i's data from position pos of that data into
/// buf: all of them, or ZARVOK_E_READ. A range past the data's end is
/// ZARVOK_E_BAD_ARGUMENT.
ZARVOK_API zarvok_status zarvok_read_item_at(const zarvok_image *image, size_t i, uint64_t pos, void *buf,
                                             size_t size, zarvok_error *error);

/// Writes item i's data to out_path. A regular file there (or at the end of
/// the symbolic links there), or none, is replaced in one step: the data is
/// written into a new file beside it, renamed over it only once complete, so
/// that a failure leaves it as it was; a device, FIFO or socket is written
/// in place. Another user's link in a sticky, world-writable directory is
/// not followed (ZARVOK_E_UNSAFE_OUTPUT, SYMLINK); an output that is the
/// image is refused (ZARVOK_E_SAME_FILE). Holes of the data stay holes in a
/// new regular file. Refuses what zarvok_read_item refuses.
ZARVOK_API zarvok_status zarvok_extract(const zarvok_image *image, size_t i, const char *out_path,
                                        zarvok_error *error);

/// Writes the size bytes at data to out_path as zarvok_extract writes an
/// item: a regular file there (or at the end of its symbolic links), or
/// none, replaced in one step once complete; a device, FIFO or socket
/// written in place; another user's link in a sticky, world-writable
/// directory not followed (ZARVOK_E_UNSAFE_OUTPUT, SYMLINK, path the link).
/// The file image reads is never written (ZARVOK_E_SAME_FILE); image may be
/// NULL. Failures: ZARVOK_E_OPEN (the output cannot be created), ZARVOK_E_WRITE
/// (a write, or with ZARVOK_STEP_PLACE_OUTPUT the rename into place; the new
/// file is then removed). zarvok_extract fails the same ways.
ZARVOK_API zarvok_status zarvok_write_file(const char *out_path, const void *data, size_t size,
                                           const zarvok_image *image, zarvok_error *error);

/// What -unpack does with an open image: dest_dir (not empty; a '/' is put
/// between it and the names when it lacks one) is created when missing, one
/// level; every item with content, in table order, is written there under
/// the last component of its stored file name, inside dest_dir's "Image"
/// directory (created on first need) when the name has a directory part
/// (directories are created with mode 0755 less the umask),
/// the parameter item without its container. Outputs are created in the
/// directory held open, never through a link standing there; a stored name
/// that breaks the rule (ZARVOK_E_UNSAFE_NAME), an output that is the image
/// (ZARVOK_E_SAME_FILE), a link or another user's directory where "Image"
/// belongs (ZARVOK_E_UNSAFE_OUTPUT, checked before anything is written) are
/// refused. No table check is made (zarvok_check_table): an item whose
/// content runs past the image is written as far as its whole blocks reach,
/// then fails with ZARVOK_E_READ (sys_errno 0). Stops at the first item that
/// fails; what was written stays. Events: UNPACK_START, then ITEM_EXTRACT
/// per item, and ERROR.
ZARVOK_API zarvok_status zarvok_unpack(const zarvok_image *image, const char *dest_dir, zarvok_events_fn events,
                                       void *user, zarvok_error *error);

/// zarvok_open_progress (flags 0) and zarvok_unpack in one call that reads
/// every byte of the image once: each output is written beside its path
/// under a hidden name while the CRC is taken, and only once the CRC matched
/// renamed into place, where and in the order zarvok_unpack writes it. What
/// cannot be written so (an output of no data, data that does not lie before
/// the trailer, more outputs than the pass keeps, one whose write failed) is
/// written afterwards as zarvok_unpack writes it, reading its data again.
/// Events: IMAGE_VERIFIED, then zarvok_unpack's (ITEM_EXTRACT once the
/// output stands in place), and ERROR. A failure of the open or the
/// verification is an ERROR event with error as zarvok_open fills it
/// (ZARVOK_STEP_OPEN_IMAGE, _CRC, _TABLE), and leaves nothing: no output,
/// no hidden file, no directory made (the destination included). The
/// hidden files and the directories made for them are aside files
/// (zarvok_track_aside_files): a program's signal handler removes them
/// with zarvok_remove_aside_files.
/// progress is told of the pass over the image (total: the bytes before the
/// trailer), then of what is written afterwards, as zarvok_unpack's.
ZARVOK_API zarvok_status zarvok_unpack_path(const char *path, const char *dest_dir, zarvok_progress_fn progress,
                                            void *progress_user, zarvok_events_fn events, void *user,
                                            zarvok_error *error);

#define ZARVOK_SHA256_SIZE 32

/// The CRC-32 (the image's own polynomial) and SHA-256 of item i's data, as
/// zarvok_read_item gives it; holes are summed without being read. Either
/// output may be NULL; without sha256 only the CRC is computed. Reads nothing
/// when the open summed the items up. Refuses what zarvok_read_item refuses.
ZARVOK_API zarvok_status zarvok_item_checksums(const zarvok_image *image, size_t i, uint32_t *crc32,
                                               uint8_t sha256[ZARVOK_SHA256_SIZE], zarvok_error *error);

/// The SHA-256 of the whole image file, trailer included, as sha256sum
/// gives it. Reads nothing when the open took it (ZARVOK_OPEN_IMAGE_SHA256,
/// and a CRC that matched); else the file
/// is read once, by its data, holes summed as zeros without being read.
/// ZARVOK_E_READ (step ITEM_DATA) when a read fails or the file ends first.
ZARVOK_API zarvok_status zarvok_image_sha256(const zarvok_image *image, uint8_t sha256[ZARVOK_SHA256_SIZE],
                                             zarvok_error *error);

/// Whether paired items of two images (or of one image twice) hold the same
/// data, as zarvok_read_item gives it: pairs[2k] of a against pairs[2k + 1]
/// of b, for k below count; verdicts[k] is then ZARVOK_DATA_SAME,
/// ZARVOK_DATA_DIFFERS, or ZARVOK_DATA_UNKNOWN for an item whose content
/// lies outside its image or whose open's sum failed (the caller knows
/// why). Told apart by length, then by CRC-32 (the open's, else summed now),
/// then by being one byte over and over, and only then by their bytes,
/// front to back up to the first that differs; holes are never read, and
/// what one comparison found is kept for the next at the same distance, so
/// that any number of records pointing at one content cost one reading of
/// it. A read that fails fails the call (ZARVOK_E_READ, item the item being
/// read, found 0 when it is a's and 1 when it is b's), verdicts before that
/// pair set.
#define ZARVOK_DATA_SAME 0
#define ZARVOK_DATA_DIFFERS 1
#define ZARVOK_DATA_UNKNOWN 2
ZARVOK_API zarvok_status zarvok_compare_items(const zarvok_image *a, const zarvok_image *b, const size_t *pairs,
                                              size_t count, unsigned char *verdicts, zarvok_error *error);

/* ---- Manifests ----------------------------------------------------------- */

/// Writes the image's SHA-256 manifest, in sha256sum's own format, to sink
/// (in pieces, never a hole), so that "sha256sum -c --ignore-missing" checks
/// the image beside it and an unpacked tree alike. First, when image_name is
/// not NULL, a line for the image: the SHA-256 of the whole file
/// (zarvok_image_sha256) and image_name, which the caller chooses
/// (zarvok-info gives the last component of the image's path as given); then
/// a line for every file zarvok_unpack writes, by its path relative to the
/// destination ("package-file", "parameter.txt", "Image/boot.img"), with the
/// SHA-256 of what it leaves there: the data of the last item, in table
/// order, that unpacks to that path. The lines of the items come in the
/// order of those items; items without content write no file and get none.
/// Each line is "HASH  NAME" and a newline, HASH in lower-case hexadecimal;
/// a NAME that holds a backslash, a newline or a carriage return is written
/// as sha256sum 9 writes it: the line begins with a backslash, and those
/// bytes are written "\\", "\n" and "\r". Refuses, before sink hears
/// anything, what zarvok_check_unpack refuses (ZARVOK_E_UNSAFE_NAME,
/// ZARVOK_E_CONFLICT), an item's content outside the image
/// (ZARVOK_E_DAMAGED_TABLE, CONTENT_OUTSIDE), and an image_name that is one
/// of those paths (ZARVOK_E_CONFLICT, MANIFEST_IMAGE_NAME: the two lines
/// would name one file). Reads as zarvok_item_checksums and
/// zarvok_image_sha256 do: nothing after an open with
/// ZARVOK_OPEN_ITEM_SHA256 | ZARVOK_OPEN_IMAGE_SHA256. ZARVOK_E_CANCELLED when sink returns nonzero.
ZARVOK_API zarvok_status zarvok_manifest(const zarvok_image *image, const char *image_name, zarvok_sink_fn sink,
                                         void *user, zarvok_error *error);

#define ZARVOK_MANIFEST_INTACT 0   ///< its line's SHA-256 is that of its data
/// It has a line, and its data do not have that line's SHA-256, or cannot be
/// read whole: the content lies outside the (damaged) image.
#define ZARVOK_MANIFEST_DAMAGED 1
#define ZARVOK_MANIFEST_MISSING 2  ///< no line names it

/// One verdict of zarvok_check_manifest.
typedef struct zarvok_manifest_verdict {
  /// The item whose data the path holds (the last that unpacks there), or -1
  /// for the image's own line.
  int64_t item;
  /// The name its line must have: the image's name as the caller gave it, or
  /// the path zarvok_unpack writes ("Image/boot.img"), as bytes.
  zarvok_text path;
  int verdict;     ///< ZARVOK_MANIFEST_INTACT, _DAMAGED or _MISSING
  uint64_t line;   ///< the line that names it, from 1; 0 when none does
  int summed;      ///< found holds the SHA-256 of its data (0: outside the image)
  uint8_t expected[ZARVOK_SHA256_SIZE];  ///< the line's digest, when line is not 0
  uint8_t found[ZARVOK_SHA256_SIZE];
} zarvok_manifest_verdict;

/// Receives the verdicts of zarvok_check_manifest in order. Returns 0 to go
/// on, nonzero to stop (ZARVOK_E_CANCELLED).
typedef int (*zarvok_verdict_fn)(void *user, const zarvok_manifest_verdict *verdict);

/// Holds the image against a manifest of size bytes at manifest (any
/// bytes; the caller bounds its size): the verdict of the image's own line
/// first, when image_name is not NULL, then one for every path that
/// zarvok_manifest writes a line for, in the same order. Lines are read as
/// "sha256sum -c" reads GNU and BSD-tag lines: "HASH  NAME", "HASH *NAME"
/// (a tab may stand for the first space), "SHA256 (NAME) = HASH", each also
/// in the escaped form that begins with a backslash; HASH in either letter
/// case; a carriage return before the newline, and a last line without a
/// newline, are taken; empty lines and lines that begin with '#' are passed
/// over. Names are compared byte for byte (no "./" taken off); names the
/// image has no use for are passed over. Any other line fails the call
/// before a verdict is given or a byte of the image read (ZARVOK_E_BAD_INPUT
/// at ZARVOK_STEP_MANIFEST, found the line: MANIFEST_LINE, MANIFEST_DIGEST,
/// MANIFEST_ESCAPE, or MANIFEST_DUPLICATE for a name the check needs on two
/// lines), where sha256sum would only warn. The work is in proportion to
/// the manifest's size, the memory to the image's table. Works on an image
/// opened with ZARVOK_OPEN_ITEM_SHA256 | ZARVOK_OPEN_IMAGE_SHA256 without
/// reading it again, and on a
/// damaged one kept with ZARVOK_OPEN_KEEP_DAMAGED or opened with
/// ZARVOK_OPEN_NO_VERIFY: its items are then summed (each distinct range
/// once, holes never read), and those whose content lies outside it are
/// DAMAGED when listed. Refuses what zarvok_manifest refuses for the
/// table's names. A read that fails fails the call (ZARVOK_E_READ), the
/// verdicts before it given.
ZARVOK_API zarvok_status zarvok_check_manifest(const zarvok_image *image, const char *manifest, size_t size,
                                               const char *image_name, zarvok_verdict_fn verdicts, void *user,
                                               zarvok_error *error);

/// The line of a manifest (read as zarvok_check_manifest reads it, every
/// line checked) for the file zarvok_unpack writes item i to: its digest in
/// sha256 and its number in *line, from 1; *line 0 (sha256 untouched) when
/// no line names that path, and for an item without content, which
/// zarvok_unpack writes no file for. The line is that of the path: when a
/// later item unpacks to it too, its digest is that item's data's. Refuses
/// an item whose stored file name breaks the rule (ZARVOK_E_UNSAFE_NAME)
/// and a manifest that does not read (ZARVOK_E_BAD_INPUT). Reads nothing of
/// the image.
ZARVOK_API zarvok_status zarvok_manifest_item_digest(const zarvok_image *image, size_t i, const char *manifest,
                                                     size_t size, uint8_t sha256[ZARVOK_SHA256_SIZE],
                                                     uint64_t *line, zarvok_error *error);

/// zarvok_extract, proven: the data are hashed as they are written (read
/// once, through the image's descriptor) and the new file is renamed into
/// place only when their SHA-256 is sha256; else it is removed, whatever was
/// at out_path stays as it was, and the call fails with
/// ZARVOK_E_DIGEST_MISMATCH (step PLACE_OUTPUT, message with both digests).
/// A device, FIFO or socket is written in place, as by zarvok_extract: its
/// bytes are gone before the digest is known, and the mismatch only
/// reported. Holes of the data stay holes in a new regular file.
ZARVOK_API zarvok_status zarvok_extract_checked(const zarvok_image *image, size_t i, const char *out_path,
                                                const uint8_t sha256[ZARVOK_SHA256_SIZE], zarvok_error *error);

/* ---- Checks and the partition layout ------------------------------------- */

/// The checks beyond those of zarvok_open that a viewer relies on, so that
/// it never shows or copies bytes from outside the image: a count that is
/// not negative, the header's length equal to the file's without its
/// trailer, every item's content before the trailer, and every parameter
/// container whole (its size, tag, length and CRC; read once per range).
/// Each fault is a TABLE_FAULT event, in that order; a container that cannot
/// be read is one with status ZARVOK_E_READ. Returns the first fault's
/// status (also in error), or ZARVOK_OK.
ZARVOK_API zarvok_status zarvok_check_table(const zarvok_image *image, zarvok_events_fn events, void *user,
                                            zarvok_error *error);

/// Why zarvok_unpack would stop at one of the image's items whatever the
/// destination: the first item with content, in table order, whose stored
/// file name breaks the rule (ZARVOK_E_UNSAFE_NAME, detail the rule), or
/// whose output and an earlier one's are a file "Image" and the directory
/// "Image" (ZARVOK_E_CONFLICT, item the later); ZARVOK_OK when none. Also
/// reports, as SAME_OUTPUT events, the items that unpack to one file with
/// different data (compared by range, else byte for byte; items without
/// content, with an unsafe name or outside the image left out); a read that
/// fails meanwhile fails the call (ZARVOK_E_READ).
ZARVOK_API zarvok_status zarvok_check_unpack(const zarvok_image *image, zarvok_events_fn events, void *user,
                                             zarvok_error *error);

/// A partition of the image's parameter file.
typedef struct zarvok_partition {
  zarvok_text name;  ///< cut before a ':'
  uint32_t offset;   ///< as the file gives it (no unit)
  uint32_t size;     ///< as the file gives it; ZARVOK_PARTITION_GROWS for '-'
  uint64_t end;      ///< offset + size; 2^32 for one that grows
  int64_t item;      ///< the item -pack gives its numbers (the first of its name, ASCII case ignored), or -1
  /// The earlier partitions of the list whose ranges this one meets, in
  /// ascending order: overlap_count indexes at overlaps (NULL when none).
  /// A sweep over the ranges sorted by offset pairs each partition that
  /// starts inside the one reaching furthest before it with that one, and
  /// the later of the two in the list names the earlier: n - 1 pairs at
  /// most, and every partition that meets another is in one. The ranges are
  /// the file's numbers, [offset, end); an empty one meets nothing. These
  /// are the pairs of zarvok_check_layout's PARTITIONS_OVERLAP problems.
  const size_t *overlaps;
  size_t overlap_count;
} zarvok_partition;
#define ZARVOK_PARTITION_GROWS 0xFFFFFFFFu

/// The partitions of the parameter file inside the image (the first item
/// named "parameter", out of its container), read with -pack's rules, in
/// their order: *parts (owned by the image) and *count, which may be 0.
/// Fails when there is no layout to read: ZARVOK_E_NOT_FOUND
/// (NO_PARAMETER_ITEM), ZARVOK_E_DAMAGED_TABLE (CONTENT_OUTSIDE),
/// ZARVOK_E_DAMAGED_CONTAINER (PARAMETER_EMPTY, PARAMETER_TOO_LARGE,
/// CONTAINER_SIZE), ZARVOK_E_BAD_INPUT (the parameter file's detail),
/// ZARVOK_E_READ. Decoded on the first call; thread-safe.
ZARVOK_API zarvok_status zarvok_partitions(const zarvok_image *image, const zarvok_partition **parts, size_t *count,
                                           zarvok_error *error);

/// The largest part_unit zarvok_check_layout takes (2^31): the records'
/// numbers times the unit stay below 2^63 bytes.
#define ZARVOK_PART_UNIT_MAX 0x80000000u
/// The unit of 512-byte sectors, that a SECTOR_UNIT hint proposes.
#define ZARVOK_SECTOR_SIZE 512u

/// Checks every item against the partition its record names, part_unit
/// bytes to a unit of the records' numbers (1 to ZARVOK_PART_UNIT_MAX; the
/// records carry no unit, so the caller says): each item's stored size
/// against its partition's (ITEM_FIT events, one per item, first), then as
/// PROBLEM events misfits, items whose flash ranges overlap, partitions
/// that overlap, items with content but no partition, records whose numbers
/// are not those of the partition of their name; as a HINT the 512-byte sector
/// reading when the layout reads implausibly in part_unit and every problem
/// would go with sectors, and likely misspelt names; as NOTES, first a
/// NO_LAYOUT note when there is no layout (zarvok_partitions fails, or lists
/// none: a caller that requires one makes it a problem of its own), then
/// empty items without a partition and partitions no item fills.
/// A problem that would not be there if an item that overflows its
/// partition were cut to its partition's size names that misfit as its
/// cause: the misfit of an item that shares the overflowing item's content
/// (the same range of the image) when the content cut to the overflowing
/// item's partition would fit it (of several such misfits, the one with the
/// smallest partition, the first in the table among equals, is the cause of
/// the others), and an overlap of two items' flash ranges that would not be
/// there with one of them cut (the item that starts first cut to its
/// partition, else the other cut to an empty one; the cause is then that
/// item's misfit, or the misfit that one follows from). Every other problem
/// is one of its own; the event's cause names it.
/// Pairs are found by one sweep over sorted ranges: a hostile table costs
/// time in proportion to its size. Returns ZARVOK_E_LAYOUT when there is a
/// problem, ZARVOK_E_BAD_ARGUMENT for a unit out of range, else ZARVOK_OK.
ZARVOK_API zarvok_status zarvok_check_layout(const zarvok_image *image, uint64_t part_unit, zarvok_events_fn events,
                                             void *user, zarvok_error *error);

/* ---- Device profiles ----------------------------------------------------- */

/// A device profile: a small TOML file that a project keeps beside its
/// firmware, with the flash and the release rules of its images:
///
///     [device]
///     part_unit = "sectors"   # "bytes", "sectors", or a number of bytes
///     flash_size = "32 GiB"   # a size: a number of bytes, or one with B, KiB, MiB, GiB, TiB
///     [rules]
///     min_free = "10%"        # a percentage, or a size
///     max_growth = "5%"       # a percentage, or a size
///     unchanged = ["uboot"]   # item names
///     required = ["boot", "rootfs"]
///
/// Every key may be left out; no other table or key is taken. Read once
/// by zarvok_profile_open, it holds nothing open.
typedef struct zarvok_profile zarvok_profile;

/// Where a profile that does not read went wrong, beside its zarvok_error.
typedef struct zarvok_profile_fault {
  uint32_t line;    ///< 1 is the first line; 0 when the file could not be read
  uint32_t column;  ///< 1 is the first byte of the line; 0 when not known
  /// The key concerned, with its table ("rules.min_free"), as bytes,
  /// zero-terminated; "" for a syntax error or a file that cannot be read.
  char key[ZARVOK_ERROR_MESSAGE_SIZE];
  /// For a value (UNKNOWN_KEY, WRONG_TYPE, BAD_SIZE, BAD_PERCENT, BAD_UNIT)
  /// the value as the file writes it: a string without its quotes, "[...]"
  /// for an array, "{...}" for a table (so an unknown table has "{...}" and
  /// a key without a dot); for a syntax error the TOML reader's
  /// description; else "". As bytes, cut to 255.
  char text[ZARVOK_ERROR_MESSAGE_SIZE];
} zarvok_profile_fault;

/// Reads the profile at path (at most 1 MiB). Fails with ZARVOK_E_OPEN,
/// ZARVOK_E_NOT_REGULAR or ZARVOK_E_READ (sys_errno), ZARVOK_E_TOO_LARGE, or
/// ZARVOK_E_BAD_INPUT with a PROFILE_ detail, every error at
/// ZARVOK_STEP_PROFILE with the path; fault (may be NULL) then says where.
ZARVOK_API zarvok_status zarvok_profile_open(const char *path, zarvok_profile **profile,
                                             zarvok_profile_fault *fault, zarvok_error *error);
/// Frees a profile; NULL is allowed.
ZARVOK_API void zarvok_profile_close(zarvok_profile *profile);

/// The settings of a profile.
typedef enum zarvok_profile_setting {
  ZARVOK_PROFILE_PART_UNIT = 0,   ///< [device] part_unit: bytes
  ZARVOK_PROFILE_FLASH_SIZE = 1,  ///< [device] flash_size: bytes
  ZARVOK_PROFILE_MIN_FREE = 2,    ///< [rules] min_free: bytes or a percentage
  ZARVOK_PROFILE_MAX_GROWTH = 3,  ///< [rules] max_growth: bytes or a percentage
  ZARVOK_PROFILE_UNCHANGED = 4,   ///< [rules] unchanged: names
  ZARVOK_PROFILE_REQUIRED = 5     ///< [rules] required: names
} zarvok_profile_setting;

/// One setting as the profile gives it. Owned by the profile.
typedef struct zarvok_profile_value {
  int set;        ///< 0: not in the file (every other field 0)
  uint32_t line;  ///< the line of its key
  int is_percent; ///< a percentage (percent_x100); else bytes
  uint64_t bytes;
  uint32_t percent_x100;     ///< hundredths of a percent: "10%" is 1000, "2.5%" 250
  const zarvok_text *names;  ///< UNCHANGED, REQUIRED: the names, in the file's order (NULL when none)
  size_t name_count;
} zarvok_profile_value;

/// Fills *value with a setting of profile. ZARVOK_E_BAD_ARGUMENT for a
/// NULL or a setting this library does not know.
ZARVOK_API zarvok_status zarvok_profile_get(const zarvok_profile *profile, zarvok_profile_setting setting,
                                            zarvok_profile_value *value);

/// Whether item i of an open image breaks a profile's min_free (the value
/// of ZARVOK_PROFILE_MIN_FREE), its partition read in part_unit bytes to a
/// unit as zarvok_check_layout reads it: 1 when the item, neither empty nor
/// the parameter item (whose partition is the room -pack leaves before the
/// first item), fits a partition of fixed size and leaves less of it free
/// than the rule asks (a percentage of the partition, or bytes); 0 when it
/// keeps the rule, when the rule does not apply to it (no partition, one
/// that grows, a misfit) or is not set, and for an i past the table or a
/// NULL. *free_bytes (may be NULL) gets what the item leaves free of its
/// partition, 0 when the rule does not apply. The one judgement of the
/// rule, for both programs.
ZARVOK_API int zarvok_min_free_broken(const zarvok_image *image, size_t i, uint64_t part_unit,
                                      const zarvok_profile_value *min_free, uint64_t *free_bytes);

/* ---- Packing ------------------------------------------------------------- */

/// What to pack. Set struct_size to sizeof(zarvok_pack_request) (or start
/// from ZARVOK_PACK_REQUEST_INIT): the library reads only the fields it
/// covers, and refuses a size it does not know.
typedef struct zarvok_pack_request {
  size_t struct_size;
  /// The source directory, read as given ('/' put between it and the file
  /// texts when it lacks one); not empty.
  const char *source_dir;
  /// The image to write, used unchanged.
  const char *image_path;
  /// A package list to read instead of the source directory's
  /// "package-file", or NULL. It is read where it stands; nothing is written
  /// inside the source directory.
  const char *list_path;
  unsigned flags;  ///< 0: none are defined yet
  /// Told how far the copy of the items' files has come (total: the sizes
  /// of the files to be copied, each shared file once), or NULL. A record
  /// that ends before this field (struct_size the offset of progress) is
  /// taken as one without it.
  zarvok_progress_fn progress;
  void *progress_user;  ///< the user pointer of progress
} zarvok_pack_request;

#define ZARVOK_PACK_REQUEST_INIT {sizeof(zarvok_pack_request), NULL, NULL, NULL, 0u, NULL, NULL}

/// What -pack does: reads the package list, the parameter file (the file of
/// the item named "parameter", else "parameter" in the source directory) and
/// its partitions, refuses what could not be unpacked or would destroy an
/// input (an image path that names a file it reads), copies every item's
/// file into the image in 2048-byte blocks (the parameter file in its
/// container; a file named twice stored once), writes the header and the
/// records, and appends the CRC. The image is written into a new file
/// beside image_path (beside what its symbolic link leads to; another
/// user's link in a shared directory is not followed) and renamed over it
/// once complete, so that a failure, a cancel or (with
/// zarvok_track_aside_files) a signal leaves the file there as it was; a
/// block device is written in place. Events: ITEM_ADD, ITEM_SHARED,
/// ITEM_ADDED per item, TRAILER, and ERROR. Reentrant: every table is the
/// call's own.
ZARVOK_API zarvok_status zarvok_pack(const zarvok_pack_request *request, zarvok_events_fn events, void *user,
                                     zarvok_error *error);

/* ---- Signatures ---------------------------------------------------------- */

/// What one signature file is worth, against the manifest's bytes, the
/// namespace and the allowed signers file. The numbers are fixed.
typedef enum zarvok_signature_verdict {
  ZARVOK_SIGNATURE_VALID = 0,            ///< verifies, by a key a line lists for the namespace, at that time
  ZARVOK_SIGNATURE_MALFORMED = 1,        ///< not the armour or Base64, lengths broken, version above 1, key and signature disagree
  ZARVOK_SIGNATURE_WRONG_NAMESPACE = 2,  ///< made for another namespace than the one asked
  ZARVOK_SIGNATURE_UNKNOWN_KEY = 3,      ///< no line lists its key, or those that do exclude the namespace (namespaces=)
  ZARVOK_SIGNATURE_NOT_YET_VALID = 4,    ///< the key's line says valid-after a later time
  ZARVOK_SIGNATURE_EXPIRED = 5,          ///< the key's line says valid-before an earlier time
  ZARVOK_SIGNATURE_TAMPERED = 6,         ///< well formed, but does not verify over these bytes
  ZARVOK_SIGNATURE_UNSUPPORTED = 7,      ///< a key type not verified here (key_type names it), a legacy "ssh-rsa" SHA-1 signature
  ZARVOK_SIGNATURE_DUPLICATE = 8         ///< valid, but by a key an earlier signature already counted for
} zarvok_signature_verdict;

/// A stable short name of a verdict ("valid", "malformed",
/// "wrong_namespace", "unknown_key", "not_yet_valid", "expired",
/// "tampered", "unsupported", "duplicate"); "unknown" for a number this
/// library does not know.
ZARVOK_API const char *zarvok_signature_verdict_name(zarvok_signature_verdict verdict);

/// What to verify. Set struct_size to sizeof(zarvok_signature_request): the
/// library refuses a size it does not know. Every byte is the caller's and
/// is read where it lies, during the call only.
typedef struct zarvok_signature_request {
  size_t struct_size;
  /// The signed file's bytes (a manifest), verified as they are: the bytes
  /// checked are the caller's, never read again from a path.
  const void *manifest;
  size_t manifest_size;
  /// signature_count files in OpenSSH's signature format (the armour of
  /// `ssh-keygen -Y sign`), each of signature_sizes[i] bytes.
  const void *const *signatures;
  const size_t *signature_sizes;
  size_t signature_count;
  /// The allowed signers file's bytes (OpenSSH's allowed_signers format).
  const void *signers;
  size_t signers_size;
  /// The namespace the signatures must name (`ssh-keygen -Y sign -n`); NULL
  /// for "zarvok". Not empty.
  const char *sig_namespace;
  /// The time, in seconds since the epoch, at which the lines' valid-after
  /// and valid-before are judged (a caller's clock, or a release's date).
  int64_t now;
  /// How many valid signatures by distinct listed keys are needed; 0 is
  /// taken as 1.
  unsigned require;
} zarvok_signature_request;

/// One signature's verdict. Filled by zarvok_verify_manifest, one for each
/// signature file, in their order.
typedef struct zarvok_signature_result {
  zarvok_signature_verdict verdict;
  /// The key type the signature's key names ("ssh-ed25519",
  /// "ecdsa-sha2-nistp384", ...), printable ASCII cut to 63 bytes and
  /// zero-terminated; "" when the file is malformed before it.
  char key_type[64];
  /// "SHA256:..." of its key, as `ssh-keygen -l` prints it; "" when the key
  /// does not read.
  char fingerprint[64];
  /// The 1-based line of the signers file that lists the key: the line that
  /// makes it valid (VALID, DUPLICATE), the one whose time it fails
  /// (NOT_YET_VALID, EXPIRED), the first that lists it for other
  /// namespaces only (UNKNOWN_KEY); 0 when none does or the verdict comes
  /// before the signers are asked (MALFORMED, WRONG_NAMESPACE, TAMPERED,
  /// UNSUPPORTED).
  size_t signers_line;
  /// That line's principals field as written (quotes included), pointing
  /// into request->signers; {"", 0} when signers_line is 0.
  zarvok_text principals;
} zarvok_signature_result;

/// Verifies signatures of a manifest: OpenSSH's detached signatures
/// (Ed25519; ECDSA P-256; RSA of 1024 to 16384 bits with SHA-256 or SHA-512,
/// "rsa-sha2-256", "rsa-sha2-512"), verified with Nettle, against an
/// allowed signers file, as `ssh-keygen -Y verify` would for each with the
/// principal of the line that lists its key. Each signature gets a verdict
/// in results[i] (signature_count of them): the first of malformed,
/// unsupported, wrong namespace, tampered, then the signers' lines (unknown
/// key, not yet valid, expired) and duplicate (two signatures by one key
/// count once) that holds, else valid. *valid_count (may be NULL) gets the
/// number of valid ones, that is of distinct listed keys with a valid
/// signature. Returns ZARVOK_OK when that is at least require, else
/// ZARVOK_E_NOT_SIGNED (results and *valid_count filled; expected: require,
/// found: the valid count). A signers file that does not read, or has a
/// cert-authority line, is refused before any signature is judged:
/// ZARVOK_E_BAD_INPUT, detail SIGNERS_LINE or SIGNERS_CERT_AUTHORITY, found
/// the line (results and *valid_count untouched). ZARVOK_E_BAD_ARGUMENT for
/// a NULL request, a struct_size this library does not know, NULL bytes of
/// a nonzero size, NULL results for signatures, an empty namespace. Valid
/// times without "Z" are local time, by the process's time zone (TZ), as
/// ssh-keygen reads them. Time in proportion to the sizes given; reentrant.
ZARVOK_API zarvok_status zarvok_verify_manifest(const zarvok_signature_request *request,
                                                zarvok_signature_result *results, size_t *valid_count,
                                                zarvok_error *error);

/* ---- Texts for a terminal ------------------------------------------------ */

/// Let a tab pass as it is (zarvok's lines repeat package-list lines, whose
/// words a tab may separate); without it a tab is escaped too.
#define ZARVOK_ESCAPE_KEEP_TAB 0x1u

/// The one rule by which the tools show a text from an image, a package
/// list or a parameter file on a terminal: printable ASCII and well-formed
/// UTF-8 characters from U+00A0 on pass unchanged, but those that reorder
/// text (the marks, embeddings, overrides and isolates of text direction,
/// the line and paragraph separators); every other byte (C0 and C1
/// controls, DEL, bytes that are not UTF-8) becomes "\xNN", two upper-case
/// hexadecimal digits. Writes the escaped text of the size bytes at text
/// into out, at most cap - 1 bytes of it and a zero byte (nothing when cap
/// is 0), and returns its whole length, as snprintf does: 4 * size + 1 bytes
/// of out always suffice. Unknown flags are ignored. Thread-safe.
ZARVOK_API size_t zarvok_escape_text(const char *text, size_t size, unsigned flags, char *out, size_t cap);

/// The well-formed UTF-8 character at text[at] by the rule zarvok_escape_text
/// follows: its length in bytes (1 to 4), with *code_point set; 0 when the
/// bytes there are none (at past size, a stray continuation byte, an
/// overlong form, a surrogate, a value beyond U+10FFFF, a sequence cut
/// short). Thread-safe.
ZARVOK_API size_t zarvok_utf8_char(const char *text, size_t size, size_t at, uint32_t *code_point);

/// Whether a character, shown raw, changes the order or the lines of the
/// text around it (zarvok_escape_text escapes it): the marks, embeddings,
/// overrides and isolates of text direction (U+061C, U+200E, U+200F,
/// U+202A..U+202E, U+2066..U+2069) and the line and paragraph separators
/// (U+2028, U+2029).
ZARVOK_API int zarvok_reorders_text(uint32_t code_point);

/* ---- Signals ------------------------------------------------------------- */

/// The program's switch for the list of aside files (the new files that
/// zarvok_pack, zarvok_unpack_path and zarvok_extract rename into place when
/// complete), so that its own signal handler can remove them
/// (zarvok_remove_aside_files) before the signal ends the process: from this
/// call on, every aside file of every thread's call stands on the list
/// while it exists, added and taken off while that thread holds back the
/// count signals listed (those the handler takes), so that the handler
/// finds the list as the disk is. With hold_sigpipe nonzero, SIGPIPE is
/// held back on a thread while its call's aside file exists and strikes
/// once the file is renamed or removed. The first call counts: call it from
/// the main thread before starting others. The library installs no handler
/// and, without this call, touches no signal.
ZARVOK_API void zarvok_track_aside_files(const int *signals, size_t count, int hold_sigpipe);

/// Removes every aside file on the list, then the directories made for them
/// while they stand empty. Async-signal-safe: for a program's signal
/// handler. Does nothing before zarvok_track_aside_files.
ZARVOK_API void zarvok_remove_aside_files(void);

#ifdef __cplusplus
}
#endif

#endif
