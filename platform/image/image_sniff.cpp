/*
 * Matches leading bytes against fixed signatures; the file variant reads at most 16 bytes and
 * passes them to the buffer variant.
 */
#include "platform/image/image_sniff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

ImageFormat ImageFormatOfBytes(std::string_view head) {
  auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return kImagePng;
  if (starts("\xff\xd8\xff")) return kImageJpeg;
  if (starts("GIF87a") || starts("GIF89a")) return kImageGif;
  if (starts("BM") && head.size() >= 14) return kImageBmp;
  // The explicit length matters: a plain literal would end at its first NUL, become empty and
  // match every input.
  if (starts(std::string_view("\0\0\1\0", 4)) && head.size() >= 6) return kImageIco;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return kImageTiff;
  return kImageUnknown;
}

ImageFormat ImageFormatOfFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so fstat gets to refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return kImageUnknown;
  struct stat st;
  char head[16];
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, head, sizeof head);
  ::close(fd);
  return got > 0 ? ImageFormatOfBytes(std::string_view(head, static_cast<size_t>(got))) : kImageUnknown;
}

}  // namespace platform
