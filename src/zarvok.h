// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Zarvok: builds and takes apart firmware update images.
// Declarations of the tool's operations; the format lives in image_format.h,
// the checksums in crc.h, the file-system helpers in os/linux/platform.h.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "crc.h"
#include "image_format.h"
#include "image_reader.h"
#include "param_container.h"
#include "paths.h"

// ---- Console ---------------------------------------------------------------

/// "Zarvok v2.0"
extern const std::string strTitle;

/// Prints one error line on standard output: ESC "[30;41m", the formatted
/// message, ESC "[37;40m", "\r\n".
void print_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Prints the usage text with the base name of app.
void usage(const char* app);

// ---- Item and partition tables ---------------------------------------------

typedef struct tagPARAM_PART_INFO {
  std::string name;
  uint_32 part_offset;
  uint_32 part_size;  ///< 0xFFFFFFFF for a size written as '-'
} PARAM_PART_INFO;

/// Items of the image being built or read, in image order.
extern std::vector<QVIMAGE_ITEM> g_vecPackItems;
/// Partitions of the parameter file, in file order.
extern std::vector<PARAM_PART_INFO> g_vecPartItems;
/// Header-area size of the image being built; 0 until the pack command sets it.
extern uint_32 g_reservedSize;

/// Index of the first item whose name equals name ignoring ASCII case, or -1.
int FindItem(const char* name);
/// Sets every item's flash_offset to uiValue.
void reset_flash_offset(uint_32 uiValue);
/// Gives the last item named "parameter" flash offset 0 and, as part_size,
/// the running minimum of the items' flash offsets. False without such an item.
bool set_parameter_offset();
/// Index of the first partition that starts below the end (mod 2^32) of the
/// one listed before it, or -1.
int found_error_partition();

// ---- Input description parsers ---------------------------------------------

/// Longest package list or parameter file; larger files are refused before
/// they are read into memory.
constexpr long long kMaxTextFileSize = 64LL * 1024 * 1024;

/// Reads a whole text file the way both parsers do: its text ends at the end
/// of the file or at its first zero byte. The file is opened once, without
/// waiting on a FIFO, and its text is held once. On failure prints the error
/// of the operation strOp and returns -1 (the open failed, or the path is
/// not a regular file), -2 (too large) or -4 (short read); bBangAfterOpen
/// adds the "!" that one of the parsers' open messages carries.
int ReadTextFile(const char* strOp, const std::string& strFilePath, bool bBangAfterOpen, std::string& strText);

/// Walks a text line by line where it lies, without copying it: lines end at
/// line feeds, and a last line without one counts too.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}
  /// The next line, without its line feed; false once the text is exhausted.
  bool Next(std::string_view& line);

 private:
  std::string_view rest_;
};

/// White space as the C library's "%s", "%d" and "%x" conversions skip it in
/// the "C" locale.
bool IsCSpace(char c);

/// Removes the run of ch at the start of str (once).
void TrimLeading(std::string_view& str, char ch);
/// Removes the run of ch at the end of str (once).
void TrimTrailing(std::string_view& str, char ch);

/// Most bytes of an input line that an error line repeats: room for any
/// entry the package list accepts (31 + 59 characters) with its blanks.
constexpr size_t kEchoLimit = 128;
/// Input text as an error line repeats it: control characters other than the
/// tab written as \xNN, and a text longer than kEchoLimit bytes cut there
/// (never inside a UTF-8 sequence) and marked "...".
std::string EchoText(std::string_view str);

/// Appends one item per entry of the package list. 0, or -1, -2, -4..-8.
/// Reading stops, with 0, at the first item that takes the list beyond the
/// kMaxItemCount items an image can hold: the caller refuses such a list by
/// its size, and the rest of it is never held in memory.
int ParsePackageFile(const std::string& strFilePath);
/// The line handling of ParsePackageFile on text already read (it ends at
/// its first zero byte). 0, or -5..-8.
int ParsePackageText(std::string_view strText);

/// Reads one "size@offset(name)" entry. False when any piece is missing or a
/// number is not a 0x-prefixed 32-bit hexadecimal number.
bool ParsePartitionInfo(std::string_view strPartInfo, std::string& strName, uint_32& uiOffset, uint_32& uiLen);

/// Most partitions one parameter file may list, as many as an image can hold
/// items. A parameter file small enough to be packed holds far fewer; the
/// bound keeps the table of an oversized one small.
constexpr size_t kMaxPartitionCount = kMaxItemCount;

/// The parameter file's reading rules over a text already in memory, with
/// no console line and no item touched: fills version, model, id and
/// manufacturer of imageHeader and appends the partitions (names cut before a
/// ':') to vecParts. 0, or -5..-12 as ParseParamFile; what was read before a
/// failure stays.
int ScanParamText(std::string_view strText, QVIMAGE_HDR& imageHeader, std::vector<PARAM_PART_INFO>& vecParts);

/// Fills version, model, id and manufacturer of imageHeader, appends the
/// partitions and stamps the items that bear their names. 0, or -1, -2,
/// -4..-12 (-12: more than kMaxPartitionCount partitions).
int ParseParamFile(QVIMAGE_HDR& imageHeader, const std::string& strFilePath);
/// The line handling of ParseParamFile on text already read. 0, or -5..-12.
int ParseParamText(QVIMAGE_HDR& imageHeader, std::string_view strText);

// ---- Packing ---------------------------------------------------------------

/// Reads the parameter file strFile and wraps it into its container
/// ("PARM", length, content, CRC). False after reporting the cause.
bool MakeEncrypt(const std::string& strFile, std::vector<uint_8>& vecContainer);

/// Appends the content of item item_index to fpImage in whole blocks, or
/// shares an earlier item's content, and completes the item's record.
/// 0, or -1 (open), -2 (container), -3 (write), -4 (read), -5 (name vs markers),
/// -6 (the item file is the image itself).
int AddFile(FILE* fpImage, const std::string& strDir, int item_index);
/// The same, and every byte written to fpImage (zero tails included) also
/// goes into pPayloadCrc when it is given.
int AddFile(FILE* fpImage, const std::string& strDir, int item_index, Crc32Stream* pPayloadCrc);

/// AddFile's refusals that the package list and the parameter file decide,
/// made for every item before the image is created, with AddFile's messages:
/// a parameter file too large for its container (-2), and a file text that
/// meets the marker bytes (-5): an 'H' at byte 50 or 55, or a long text where
/// the content's place or length needs a marker, as far as the sizes of the
/// regular item files tell them. Items shared with earlier ones are skipped
/// as AddFile skips them. 0 when none applies.
int CheckItemsBeforeWriting(const std::string& strDir);

/// Appends the CRC-32 of the whole file strFile as its last four bytes.
/// 0, or -1..-4.
int AddCRC32(const char* strFile);
/// The same with the CRC already known: uiCrc is the CRC-32 of the first
/// llCovered bytes of strFile. When the file's length is llCovered, uiCrc is
/// appended without reading the file; otherwise the CRC is computed from the
/// file as above. Messages and statuses are those of AddCRC32(strFile).
int AddCRC32(const char* strFile, uint_32 uiCrc, long long llCovered);

/// The -pack command: argv[2] source directory, argv[3] image, argv[4]
/// optional package list. 0 on success, a negative status otherwise.
int PackImage(int argc, char** argv);

// ---- Unpacking -------------------------------------------------------------

/// Verifies the trailing CRC, reads the header into hdr and appends the item
/// records to g_vecPackItems, printing "Check file... ", "OK" and the error
/// line of a failure. 0, or -1 (CRC), -3 or -7 (read), -4 (tag), -5 (open),
/// -8 (item count) or -9 (not a regular file: a FIFO, a device, a socket).
int CheckImageFile(const char* strFile, QVIMAGE_HDR& hdr);

/// Writes one item's content under strDir (ending in '/'). 0, or -1..-3.
int UnpackFile(FILE* fpIn, const std::string& strDir, const QVIMAGE_ITEM* pItem);

/// The -unpack command: argv[2] image, argv[3] destination. 0, -1, -2 or -3.
int UnpackImage(int argc, char** argv);
