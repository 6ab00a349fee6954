/*
 * Reads and replaces a settings file through POSIX calls. ReplaceFileContents writes a uniquely
 * named neighbour, flushes and closes it, and only then renames it over the target; Fd closes the
 * descriptor on early returns.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "config/ini_file.h"

namespace config {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A short write is normal; the next round sends the rest.
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

std::string TempNameBeside(const std::string& path) {
  // The process id separates programs and the counter separates calls within one, as in
  // "x.ini.tmp412-0".
  static std::atomic<unsigned> counter{0};
  return path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

ReadResult ReadWholeFile(text::TextView path, std::string& bytes) {
  bytes.clear();
  Fd f{::open(text::ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ReadResult::Missing : ReadResult::Failed;
  struct stat st;
  // Opening a folder read-only succeeds, so the file type has to be checked here.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxSettingsFileBytes)
    return ReadResult::Failed;
  bytes.resize(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::Failed;
    if (n == 0) break;  // the file shrank meanwhile
    got += size_t(n);
  }
  bytes.resize(got);
  return ReadResult::Ok;
}

bool ReplaceFileContents(text::TextView path, std::string_view bytes) {
  std::string target = text::ToUtf8(path);
  std::string temp = TempNameBeside(target);
  mode_t mode = 0644;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  bool ok;
  {
    Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)};
    // Nothing was created under this name by this call, so there is nothing to unlink.
    if (f.fd < 0) return false;
    ok = WriteAll(f.fd, bytes) && ::fsync(f.fd) == 0;
    // Close runs even after a failed write, and its own error counts; the exchange keeps ~Fd from
    // closing twice.
    ok = (::close(std::exchange(f.fd, -1)) == 0) && ok;
  }
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace config
