// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zarvok::cli {

// The title line is fixed output that scripts match; a new major or minor
// project version has to change it deliberately.
static_assert(ZARVOK_VERSION_MAJOR == 2 && ZARVOK_VERSION_MINOR == 0, "the title line says v2.0");
const std::string strTitle = std::string("Zarvok") + " v2.0";

namespace {

// printf into a string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) vsnprintf(&out[0], size_t(n) + 1, fmt, again);
  va_end(again);
  return out;
}

std::string_view View(const zarvok_text& text) { return std::string_view(text.data, text.size); }

// The event's path as the lines show it: the caller's part as given, the
// input's through EchoText.
std::string ShownPath(const zarvok_event& event) {
  return EchoPath(std::string(View(event.path)), event.path_given);
}

// The two text files of -pack: their operation in the lines.
const char* TextFileOp(zarvok_step step) {
  return step == ZARVOK_STEP_PARAM_FILE ? "ParseParamFile" : "ParsePackageFile";
}

// The number a parameter file's fault shows ("Err(%d)").
int ParamFaultNumber(zarvok_detail detail) {
  switch (detail) {
    case ZARVOK_DETAIL_VERSION_WITHOUT_DOT: return -5;
    case ZARVOK_DETAIL_VERSION_MAJOR: return -6;
    case ZARVOK_DETAIL_VERSION_MINOR: return -7;
    case ZARVOK_DETAIL_PARTITION_ENTRY: return -8;
    case ZARVOK_DETAIL_LAST_PARTITION_ENTRY: return -9;
    default: return 0;
  }
}

// The message of a -pack failure, without the colours.
std::string PackErrorMessage(const zarvok_event& event) {
  const zarvok_error& error = *event.error;
  const zarvok_step step = error.step;
  const char* op = TextFileOp(step);
  switch (error.status) {
    case ZARVOK_E_NO_MEMORY:
      return "Error:<PackImage> out of memory!";
    case ZARVOK_E_CANCELLED:
      return "";
    default:
      break;
  }
  switch (step) {
    case ZARVOK_STEP_PACKAGE_LIST:
    case ZARVOK_STEP_PARAM_FILE:
      switch (error.status) {
        case ZARVOK_E_NOT_FOUND:
          return Format("Error:<PackImage> your package-file is not existed!(file=%s)",
                        std::string(View(event.path)).c_str());
        case ZARVOK_E_OPEN:
          return Format("Error:<%s> open file failed,err=%d,file=%s%s", op, error.sys_errno,
                        ShownPath(event).c_str(), step == ZARVOK_STEP_PARAM_FILE ? "!" : "");
        case ZARVOK_E_NOT_REGULAR:
          return Format("Error:<%s> not a regular file,file=%s!", op, ShownPath(event).c_str());
        case ZARVOK_E_TOO_LARGE:
          return Format("Error:<%s> file is too large(size:%lld)!", op, (long long)error.found);
        case ZARVOK_E_READ:
          return Format("Error:<%s> read file failed(need:%d)(read:%d)!", op, int(error.expected), int(error.found));
        case ZARVOK_E_UNSAFE_NAME:
          return Format("Error:<ParsePackageFile> file name cannot be unpacked,line=%d!(%s)", int(event.line),
                        EchoText(View(event.text)).c_str());
        case ZARVOK_E_BAD_INPUT:
          break;
        default:
          return "Error:<PackImage> internal error!";
      }
      switch (error.detail) {
        case ZARVOK_DETAIL_LINE_SYNTAX:
          // A line too long to repeat whole is cut, and its number says where it is.
          if (event.text.size > kEchoLimit)
            return Format("Error:<ParsePackageFile> parse line failed,line=%d!(%s)", int(event.line),
                          EchoText(View(event.text)).c_str());
          return Format("Error:<ParsePackageFile> parse line failed!(%s)", EchoText(View(event.text)).c_str());
        case ZARVOK_DETAIL_NAME_TOO_LONG:
          return Format("Error:<ParsePackageFile> item name is too long(max:%d),line=%d!(%s)", int(error.expected),
                        int(event.line), EchoText(View(event.text)).c_str());
        case ZARVOK_DETAIL_FILE_TOO_LONG:
          return Format("Error:<ParsePackageFile> file name is too long(max:%d),line=%d!(%s)", int(error.expected),
                        int(event.line), EchoText(View(event.text)).c_str());
        case ZARVOK_DETAIL_TOO_MANY_ITEMS:
          return Format("Error:<PackImage> too many items(%d),at most %d!", int(error.found), int(error.expected));
        case ZARVOK_DETAIL_VERSION_WITHOUT_DOT:
        case ZARVOK_DETAIL_VERSION_MAJOR:
        case ZARVOK_DETAIL_VERSION_MINOR:
          return Format("Error:<ParseParamFile> FIRMWARE_VER is invalid,Err(%d)!", ParamFaultNumber(error.detail));
        case ZARVOK_DETAIL_PARTITION_ENTRY:
        case ZARVOK_DETAIL_LAST_PARTITION_ENTRY:
          return Format("Error:<ParseParamFile> parse partition failed,Err(%d)!", ParamFaultNumber(error.detail));
        case ZARVOK_DETAIL_NO_VERSION:
          return "Error:<ParseParamFile> no found firmware version!";
        case ZARVOK_DETAIL_NO_PARTITION_LIST:
          return "Error:<ParseParamFile> no found partition info!";
        case ZARVOK_DETAIL_TOO_MANY_PARTITIONS:
          return Format("Error:<ParseParamFile> too many partitions,at most %d!", int(error.expected));
        default:
          return "Error:<PackImage> internal error!";
      }
    case ZARVOK_STEP_LAYOUT:
      if (error.status == ZARVOK_E_NOT_FOUND) return "Error:<PackImage> set_parameter_offset no found parameter!";
      if (error.status == ZARVOK_E_LAYOUT)
        return Format("Error:<PackImage> %s was overlapped in the parameter!", EchoText(View(event.text)).c_str());
      if (error.detail == ZARVOK_DETAIL_PARAMETER_SHARED)
        return Format("Error:<PackImage> %s and %s share a file but only one is the parameter!",
                      EchoText(View(event.name)).c_str(), EchoText(View(event.text)).c_str());
      break;
    case ZARVOK_STEP_CREATE_IMAGE:
      switch (error.status) {
        case ZARVOK_E_SAME_FILE:
          return Format("Error:<PackImage> the image would overwrite an input,file=%s!", ShownPath(event).c_str());
        case ZARVOK_E_NOT_REGULAR:
          return Format("Error:<PackImage> the image is neither a regular file nor a block device,file=%s!",
                        std::string(View(event.path)).c_str());
        case ZARVOK_E_UNSAFE_OUTPUT:
          // Another user's link: its text came from that user, escaped whole.
          return Format(
              "Error:<PackImage> not following another user's symbolic link in a shared directory,link=%s!",
              EscapeText(View(event.path)).c_str());
        case ZARVOK_E_OPEN:
          return Format("Error:<PackImage> open/create file failed,err=%d,file=%s!", error.sys_errno,
                        std::string(View(event.path)).c_str());
        default:
          break;
      }
      break;
    case ZARVOK_STEP_ITEM_FILE:
      switch (error.status) {
        case ZARVOK_E_NOT_REGULAR:
          return Format("Error:<AddFile> the item file is neither a regular file nor a block device,file=%s!",
                        ShownPath(event).c_str());
        case ZARVOK_E_BAD_INPUT:
          return Format("Error:<AddFile> file name reaches the high-word marker bytes,file=%s!",
                        EchoText(View(event.file)).c_str());
        case ZARVOK_E_OPEN:
          return Format("Error:<AddFile> open file failed,err=%d!", error.sys_errno);
        case ZARVOK_E_SAME_FILE:
          return Format("Error:<AddFile> the item file is the image being written,file=%s!",
                        ShownPath(event).c_str());
        case ZARVOK_E_WRITE:
          return Format("Error:<AddFile> write file failed,err=%d!", error.sys_errno);
        case ZARVOK_E_READ:
          return Format("Error:<AddFile> read file failed,err=%d!", error.sys_errno);
        case ZARVOK_E_CHANGED:
          return Format("Error:<AddFile> the file changed while it was read,file=%s!", ShownPath(event).c_str());
        default:
          break;
      }
      break;
    case ZARVOK_STEP_CONTAINER:
      switch (error.status) {
        case ZARVOK_E_TOO_LARGE:
          return "Error:<MakeEncrypt> parameter size is beyond!";
        case ZARVOK_E_OPEN:
          return "Error:<MakeEncrypt> open file failed!";
        case ZARVOK_E_READ:
          return Format("Error:<MakeEncrypt> read file failed,size(%d),read(%d)!", int(error.expected),
                        int(error.found));
        case ZARVOK_E_CHANGED:
          return "Error:<MakeEncrypt> the file changed while it was read!";
        default:
          break;
      }
      break;
    case ZARVOK_STEP_HEADER:
      return Format("Error:<PackImage> write head info failed,err=%d!", error.sys_errno);
    case ZARVOK_STEP_TRAILER:
      if (error.status == ZARVOK_E_READ) return "Error:<AddCRC32> calculate crc failed!";
      if (error.status == ZARVOK_E_OPEN) return Format("Error:<AddCRC32> open file failed,err=%d!", error.sys_errno);
      return Format("Error:<AddCRC32> write crc failed,err=%d!", error.sys_errno);
    case ZARVOK_STEP_PLACE_IMAGE:
      return Format("Error:<PackImage> the image cannot be put in place,err=%d,file=%s!", error.sys_errno,
                    std::string(View(event.path)).c_str());
    default:
      break;
  }
  return "Error:<PackImage> internal error!";
}

// The message of a -unpack failure, without the colours.
std::string UnpackErrorMessage(const zarvok_event& event) {
  const zarvok_error& error = *event.error;
  switch (error.status) {
    case ZARVOK_E_NO_MEMORY:
      return "Error:<UnpackImage> out of memory!";
    case ZARVOK_E_CANCELLED:
      return "";
    default:
      break;
  }
  switch (error.step) {
    case ZARVOK_STEP_DESTINATION: {
      const std::string strPath(View(event.path));
      const std::string strDir = strPath.substr(0, event.path_given);
      const std::string strSub = strPath.substr(event.path_given);
      if (error.detail == ZARVOK_DETAIL_SYMLINK)
        return Format("Error:<UnpackImage> the output directory is a symbolic link,dir=%s%s!", strDir.c_str(),
                      strSub.c_str());
      return Format("Error:<UnpackImage> the output directory belongs to another user,dir=%s%s!",
                    EscapeText(strDir).c_str(), strSub.c_str());
    }
    case ZARVOK_STEP_OUTPUT:
      switch (error.status) {
        case ZARVOK_E_UNSAFE_NAME:
          return Format("Error:<UnpackFile> unsafe file name,file=%s!", EchoText(View(event.file)).c_str());
        case ZARVOK_E_OPEN:
          return Format("Error:<UnpackFile> open/create file failed,err=%d,file=%s!", error.sys_errno,
                        ShownPath(event).c_str());
        case ZARVOK_E_SAME_FILE:
          return Format("Error:<UnpackFile> the output would overwrite the image,file=%s!", ShownPath(event).c_str());
        case ZARVOK_E_WRITE:
          return "Error:<UnpackFile> read/write file failed,Err(-3)!";
        default:
          break;
      }
      break;
    case ZARVOK_STEP_ITEM_DATA:
      return "Error:<UnpackFile> read/write file failed,Err(-2)!";
    default:
      break;
  }
  return "Error:<UnpackImage> internal error!";
}

}  // namespace

bool ErrorColours() {
  const char* value = getenv("NO_COLOR");
  return value == nullptr || value[0] == '\0';
}

std::string ErrorLine(const std::string& text) {
  return ErrorColours() ? "\x1b[30;41m" + text + "\x1b[37;40m\r\n" : text + "\r\n";
}

void print_error(const char* fmt, ...) {
  const bool bColours = ErrorColours();
  if (bColours) printf("%c[30;41m", 27);
  va_list args;
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
  if (bColours) printf("%c[37;40m", 27);
  printf("\r\n");
}

void usage(const char* app) {
  const char* base = strrchr(app, '/');
  base = base ? base + 1 : app;
  printf("USAGE:\n\t%s <-pack|-unpack> <Src> <Dest>\nExample:\n\t%s -pack PackDir update.img\n\t%s -unpack update.img unpackDir\n",
         base, base, base);
}

std::string EscapeText(std::string_view str) {
  // Each byte becomes at most four.
  std::vector<char> out(str.size() * 4 + 1);
  const size_t n = zarvok_escape_text(str.data(), str.size(), ZARVOK_ESCAPE_KEEP_TAB, out.data(), out.size());
  return std::string(out.data(), n < out.size() ? n : out.size() - 1);
}

std::string EchoText(std::string_view str) {
  bool bCut = str.size() > kEchoLimit;
  if (bCut) {
    size_t end = kEchoLimit;
    // Not inside a UTF-8 sequence: back up over its continuation bytes (at
    // most three; text that is no UTF-8 is cut where it stands).
    while (end > kEchoLimit - 3 && (static_cast<unsigned char>(str[end]) & 0xC0) == 0x80) --end;
    str = str.substr(0, end);
  }
  std::string out = EscapeText(str);
  if (bCut) out += "...";
  return out;
}

std::string EchoPath(const std::string& strPath, size_t uiInputAt) {
  if (uiInputAt >= strPath.size()) return strPath;
  return strPath.substr(0, uiInputAt) + EchoText(std::string_view(strPath).substr(uiInputAt));
}

std::string PackEventText(const zarvok_event& event) {
  switch (event.kind) {
    case ZARVOK_EVENT_ERROR: {
      const std::string message = event.error ? PackErrorMessage(event) : "Error:<PackImage> internal error!";
      return message.empty() ? message : ErrorLine(message);
    }
    case ZARVOK_EVENT_ITEM_ADD:
      return Format("Add file: %s\n", ShownPath(event).c_str());
    case ZARVOK_EVENT_ITEM_SHARED:
      return Format("%s,Add file: %s done,found same item in the previous\n", EchoText(View(event.name)).c_str(),
                    ShownPath(event).c_str());
    case ZARVOK_EVENT_ITEM_ADDED:
      return Format("%s,Add file: %s done,offset=0x%llx,size=0x%llx,userspace=0x%x\n",
                    EchoText(View(event.name)).c_str(), ShownPath(event).c_str(), (unsigned long long)event.offset,
                    (unsigned long long)event.size, unsigned(event.blocks));
    case ZARVOK_EVENT_TRAILER:
      return "Add CRC...\n";
    default:
      return "";
  }
}

std::string UnpackEventText(const zarvok_event& event) {
  switch (event.kind) {
    case ZARVOK_EVENT_ERROR: {
      const std::string message = event.error ? UnpackErrorMessage(event) : "Error:<UnpackImage> internal error!";
      return message.empty() ? message : ErrorLine(message);
    }
    case ZARVOK_EVENT_UNPACK_START:
      return "------- UNPACK ------\r\n";
    case ZARVOK_EVENT_ITEM_EXTRACT:
      // The parameter item's line gives where its container starts and how
      // long the file inside is.
      return Format("%s\toffset=0x%llX\tsize=0x%llX\r\n", EchoText(View(event.file)).c_str(),
                    (unsigned long long)event.offset, (unsigned long long)event.size);
    default:
      return "";
  }
}

std::string OpenFailureText(const zarvok_error& error) {
  std::string out = error.step == ZARVOK_STEP_TABLE ? "OK\r\n" : "";
  std::string message;
  switch (error.status) {
    case ZARVOK_E_OPEN:
      message = Format("Error:<CheckImageFile> open file failed,err=%d!", error.sys_errno);
      break;
    case ZARVOK_E_NOT_REGULAR:
      message = "Error:<CheckImageFile> not a regular file!";
      break;
    case ZARVOK_E_READ:
    case ZARVOK_E_TRUNCATED:
      message = Format("Error:<CheckImageFile> read file failed,err=%d!", error.sys_errno);
      break;
    case ZARVOK_E_CRC_MISMATCH:
      message = "Error:<CheckImageFile> check crc failed!";
      break;
    case ZARVOK_E_NOT_IMAGE:
      message = "Error:<CheckImageFile> invalid tag!";
      break;
    case ZARVOK_E_DAMAGED_TABLE:
      message = Format("Error:<CheckImageFile> invalid item count(%lld)!", (long long)error.found);
      break;
    case ZARVOK_E_NO_MEMORY:
      message = "Error:<UnpackImage> out of memory!";
      break;
    default:
      message = "Error:<UnpackImage> internal error!";
      break;
  }
  return out + ErrorLine(message);
}

}  // namespace zarvok::cli
