#include "common/board_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string fileKindName(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

pc::ErrorOr<int> openBoardFile(const std::string& path) {
  // Without O_NONBLOCK the open of a named pipe waits for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return pc::failure(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    pc::Failure failed = pc::failure(std::strerror(errno));
    ::close(fd);
    return failed;
  }
  if (std::string kind = fileKindName(st.st_mode); !kind.empty()) {
    ::close(fd);
    return pc::failure("it is " + kind + ", not a file");
  }
  // A plain file never blocks; the flag goes so that reads are ordinary.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}
