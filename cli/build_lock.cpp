#include "cli/build_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/log_stream.h"

namespace vesk {

build_lock::build_lock(const std::filesystem::path& lock_file) {
  // A record lock, not flock: the kernel tells who holds it. It is not inherited by the
  // build script, and O_CLOEXEC keeps the descriptor from it too, so nothing the script
  // leaves running holds the folder after this build. Readable and writable for the
  // group as the umask allows: a shared project's other users must be able to lock it.
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  bool told = false;
  for (;;) {
    if (::fcntl(fd, F_SETLK, &whole) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EACCES && errno != EAGAIN) {
      ::close(fd);
      return;
    }
    struct flock holder = whole;
    if (::fcntl(fd, F_GETLK, &holder) != 0 && errno != EINTR) {
      ::close(fd);
      return;
    }
    if (holder.l_type == F_UNLCK) continue;  // it ended meanwhile
    if (!told) {
      log_info << "Waiting for the build of pid " << holder.l_pid << ", which holds " << lock_file.string()
               << ": this build goes on when that one ends." << std::endl;
      told = true;
    }
    if (::fcntl(fd, F_SETLKW, &whole) == 0) break;
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  fd_ = fd;
}

build_lock::~build_lock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vesk
