// The files a process has made and must not leave behind (temporaries, its
// lock files) are kept in a list that the signal handlers walk.  The list
// is guarded by a spin lock that is only ever taken with the handled
// signals blocked in the taking thread, so a handler never interrupts its
// own thread's holder; a handler on another thread waits until the holder
// is done.  What runs under that lock makes system calls only: no
// allocation, no other lock, so a holder never waits for a thread that a
// handler has stopped inside malloc.
#include "util/outfile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <utility>

#include "util/testpause.h"

struct OUTREG {
  std::string path;
  bool live = false;  // the name is this process's to remove
  pid_t owner = 0;    // the process that made it (a child after fork() leaves it alone)
  OUTREG *next = nullptr;
};

namespace {

// --- The list of files to remove, and the signals ---------------------------

std::atomic_flag reg_lock = ATOMIC_FLAG_INIT;
OUTREG *reg_head = nullptr;        // under reg_lock
sigset_t handled;                  // the signals whose handler is ours; set once
std::atomic<int> caught{0};        // the first signal a handler took, 0: none
std::once_flag installed;

void spin_lock() {
  while (reg_lock.test_and_set(std::memory_order_acquire)) sched_yield();
}

// Removes every live entry's file of this process.  reg_lock held.
void remove_all() {
  const pid_t self = getpid();
  for (OUTREG *r = reg_head; r; r = r->next)
    if (r->live && r->owner == self) unlink(r->path.c_str());
}

// Ends the process by sig with its default action; reg_lock stays held,
// so that nothing is put into place any more.
[[noreturn]] void die(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached for a signal whose default ends the process
}

void on_signal(int sig) {
  int none = 0;
  caught.compare_exchange_strong(none, sig);
  spin_lock();  // a commit on another thread finishes or undoes itself first
  remove_all();
  die(sig);
}

// A handled signal that has come: taken by a handler waiting for the lock,
// or pending while it is blocked here.  0: none.
int signal_come() {
  if (int s = caught.load()) return s;
  sigset_t p;
  if (sigpending(&p) != 0) return 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    if (sigismember(&handled, sig) && sigismember(&p, sig)) return sig;
  return 0;
}

// The handled signals blocked in this thread and the list locked, for its
// scope.
class Critical {
 public:
  Critical() {
    pthread_sigmask(SIG_BLOCK, &handled, &old_);
    spin_lock();
  }
  ~Critical() {
    reg_lock.clear(std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  Critical(const Critical &) = delete;
  Critical &operator=(const Critical &) = delete;

 private:
  sigset_t old_;
};

// A program that exits with outputs still open (exit() from deep inside,
// past the destructors) leaves none of their files either.
void at_exit() {
  Critical c;
  remove_all();
  for (OUTREG *r = reg_head; r; r = r->next) r->live = false;
}

// The handlers, each only for a signal whose action is the default.
void install() {
  sigemptyset(&handled);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction cur {};
    if (sigaction(sig, nullptr, &cur) == 0 && !(cur.sa_flags & SA_SIGINFO) && cur.sa_handler == SIG_DFL)
      sigaddset(&handled, sig);
  }
  struct sigaction act {};
  act.sa_handler = on_signal;
  act.sa_mask = handled;  // one handler at a time per thread
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    if (sigismember(&handled, sig)) sigaction(sig, &act, nullptr);
  std::atexit(at_exit);
  struct sigaction cur {};
  if (sigaction(SIGXFSZ, nullptr, &cur) == 0 && !(cur.sa_flags & SA_SIGINFO) && cur.sa_handler == SIG_DFL) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGXFSZ, &ign, nullptr);
  }
}

// Under Critical.
void reg_link(OUTREG *r) {
  r->live = true;
  r->owner = getpid();
  r->next = reg_head;
  reg_head = r;
}
void reg_unlink(OUTREG *r) {
  for (OUTREG **p = &reg_head; *p; p = &(*p)->next)
    if (*p == r) {
      *p = r->next;
      break;
    }
  r->live = false;
}

// --- Names -----------------------------------------------------------------

// Random letters and digits over the last n characters of s, in place
// (no allocation).
void randomize(std::string &s, size_t n) {
  static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> counter{0};
  unsigned char bytes[16];
  if (n > sizeof bytes) n = sizeof bytes;
  if (getrandom(bytes, n, GRND_NONBLOCK) != static_cast<ssize_t>(n)) {
    // Without the kernel's generator: the time, the process and a counter.
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    unsigned long long x = static_cast<unsigned long long>(t.tv_nsec) * 2654435761u ^
                           static_cast<unsigned long long>(getpid()) << 20 ^ counter.fetch_add(1) * 40503u;
    for (size_t i = 0; i < n; i++, x = x * 6364136223846793005ull + 1442695040888963407ull)
      bytes[i] = static_cast<unsigned char>(x >> 56);
  }
  for (size_t i = 0; i < n; i++) s[s.size() - n + i] = set[bytes[i] % (sizeof set - 1)];
}

constexpr size_t RANDOM = 6;

// The directory part of a path, with its slash ("" for none), and the name.
std::string dir_of(const std::string &p) {
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}
std::string base_of(const std::string &p) {
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A name of ours beside the target: "." NAME suffix, the name shortened so
// that the whole stays within a file name's 255 bytes.
std::string beside(const std::string &target, const char *suffix, bool random) {
  std::string base = base_of(target);
  const size_t room = 255 - 1 - std::strlen(suffix) - (random ? RANDOM : 0);
  if (base.size() > room) base.resize(room);
  std::string s = dir_of(target) + "." + base + suffix;
  if (random) {
    s.append(RANDOM, 'X');
    randomize(s, RANDOM);
  }
  return s;
}

// --- Failures ----------------------------------------------------------------

// Keeps e as the file's reason unless it has one already.  Any thread.
void record(OUTFILE *f, int e) {
  int none = 0;
  f->err.compare_exchange_strong(none, e ? e : EIO);
}

int fail(OUTFILE *f, int e, std::string detail = std::string()) {
  record(f, e);
  if (f->detail.empty()) f->detail = std::move(detail);
  errno = f->err.load();
  return -1;
}

int fail_nomem(OUTFILE *f) {
  f->nomem = true;
  return fail(f, ENOMEM);
}

// The program that holds a lock, by its first argument's name, or "".
std::string program_of(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char b[256];
  ssize_t n = read(fd, b, sizeof b - 1);
  close(fd);
  if (n <= 0) return "";
  b[n] = '\0';
  return base_of(b);
}

// --- The stream ------------------------------------------------------------

ssize_t sink_write(void *cookie, const char *buf, size_t size) {
  auto *f = static_cast<OUTFILE *>(cookie);
  for (size_t done = 0; done < size;) {
    ssize_t n = write(f->fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      record(f, n < 0 ? errno : ENOSPC);
      return 0;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int sink_close(void *cookie) {
  auto *f = static_cast<OUTFILE *>(cookie);
  const int fd = f->fd;
  f->fd = -1;
  if (f->kind == OUTFILE::STDOUT || fd < 0) return 0;
  if (close(fd) != 0 && errno != EINTR) {
    record(f, errno);
    return -1;
  }
  return 0;
}

// Wraps f->fd in the stream the data is written to.
int make_stream(OUTFILE *f) {
  cookie_io_functions_t io{};
  io.write = sink_write;
  io.close = sink_close;
  f->fp = fopencookie(f, "w", io);
  if (!f->fp) return -1;
  setvbuf(f->fp, nullptr, _IOFBF, 1 << 16);
  return 0;
}

// --- Checking and locking ------------------------------------------------------

// The file a regular output replaces: path with the symbolic links of its
// last component followed.  0, or an errno.
int follow(const std::string &path, std::string *target, struct stat *st, bool *exists) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    if (lstat(p.c_str(), st) != 0) {
      if (errno != ENOENT) return errno;
      *exists = false;
      *target = p;
      return 0;
    }
    if (!S_ISLNK(st->st_mode)) {
      *exists = true;
      *target = p;
      return 0;
    }
    std::string link(4096, '\0');
    ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;
    link.resize(static_cast<size_t>(n));
    p = link[0] == '/' ? link : dir_of(p) + link;
  }
  return ELOOP;
}

// What the output is and whether it may be written; no file is made.
int classify(OUTFILE *f, const std::string &path) {
  f->path = path;
  if (path == "-") {
    const int fl = fcntl(1, F_GETFL);
    if (fl < 0 || (fl & O_ACCMODE) == O_RDONLY) return fail(f, EBADF);
    f->kind = OUTFILE::STDOUT;
    return 0;
  }
  if (path.empty()) return fail(f, ENOENT);
  if (path.back() == '/') return fail(f, EISDIR);  // names a directory, existing or not
  // What the name leads to, by the kernel's own lookup (which also knows
  // /dev/stdout and the like), decides; only a regular file is followed
  // link by link, to the name it is renamed over.
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      if (access(path.c_str(), W_OK) != 0) return fail(f, errno);
      f->kind = OUTFILE::DIRECT;
      f->target = path;
      return 0;
    }
    if (S_ISDIR(st.st_mode)) return fail(f, EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(f, EINVAL, "not a regular file, a character device or a FIFO");
  }
  bool exists = false;
  if (int e = follow(path, &f->target, &st, &exists)) return fail(f, e);
  if (exists) {
    if (S_ISDIR(st.st_mode)) return fail(f, EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(f, EINVAL, "not a regular file, a character device or a FIFO");
    if (st.st_nlink > 1)
      return fail(f, EMLINK,
                  "it has " + std::to_string(st.st_nlink) + " hard links, which replacing it would break");
    if (access(f->target.c_str(), W_OK) != 0) return fail(f, errno);
    f->existed = true;
    f->old = st;
  }
  // The directory must be there; whether it takes files, the lock shows.
  const std::string dir = dir_of(f->target);
  struct stat ds;
  if (stat(dir.empty() ? "." : dir.c_str(), &ds) != 0) return fail(f, errno);
  if (!S_ISDIR(ds.st_mode)) return fail(f, ENOTDIR);
  f->kind = OUTFILE::REPLACE;
  return 0;
}

// The directory a failure to make a file beside the target names.
std::string where(const OUTFILE *f) {
  std::string dir = dir_of(f->target);
  if (dir.empty()) return "the current directory";
  if (dir.size() > 1) dir.pop_back();
  return dir;
}

// The process named in a lock file (its decimal pid, which the holder
// writes once it has the lock), 0 when it names none yet.  No allocation.
pid_t holder_of(int fd) {
  char b[24];
  const ssize_t n = pread(fd, b, sizeof b - 1, 0);
  long v = 0;
  for (ssize_t i = 0; i < n && b[i] >= '0' && b[i] <= '9' && v < 100000000; i++) v = v * 10 + (b[i] - '0');
  return static_cast<pid_t>(v);
}

// Writes this process's pid into the lock file it holds.  No allocation.
void name_holder(int fd) {
  char b[24];
  int n = 0;
  for (long v = getpid(); v > 0 || n == 0; v /= 10) b[n++] = static_cast<char>('0' + v % 10);
  for (int i = 0; i < n / 2; i++) std::swap(b[i], b[n - 1 - i]);
  b[n++] = '\n';
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, b, static_cast<size_t>(n), 0);
}

// Takes the lock of a REPLACE output: its lock file made (or taken over
// from a run that died) and locked, and listed for removal.  The lock
// belongs to the open file (F_OFD_SETLK), so that it excludes this
// process's other writers too and no other descriptor's close ends it.
int lock(OUTFILE *f) {
  const std::string lp = beside(f->target, ".lock", false);
  auto *r = new (std::nothrow) OUTREG;
  if (!r) return fail_nomem(f);
  r->path = lp;
  pid_t holder = 0;  // the process holding the lock; -1: one not named
  int e = 0;
  bool foreign = false;  // a lock file this process may not open for writing
  for (int tries = 0; tries < 100; tries++) {
    Critical c;
    int fd = open(lp.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES && access(lp.c_str(), F_OK) == 0) {
      fd = open(lp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // another's: only to ask who holds it
      struct flock q {};
      q.l_type = F_WRLCK;
      q.l_whence = SEEK_SET;
      if (fd >= 0 && fcntl(fd, F_OFD_GETLK, &q) == 0 && q.l_type != F_UNLCK) {
        holder = holder_of(fd);
        if (!holder) holder = -1;
      }
      if (fd >= 0) close(fd);
      e = holder ? EAGAIN : EACCES;
      foreign = !holder;
      break;
    }
    if (fd < 0) {
      e = errno;
      break;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      const int le = errno;
      if (le == EACCES || le == EAGAIN) {
        struct flock q = fl;
        const bool gone = fcntl(fd, F_OFD_GETLK, &q) == 0 && q.l_type == F_UNLCK;
        holder = holder_of(fd);
        close(fd);
        if (gone) continue;  // released meanwhile
        if (!holder) holder = -1;
        e = EAGAIN;
        break;
      }
      // A file system without such locks (ENOLCK, EINVAL): the lock file
      // still marks the output, and the run goes on without the lock.
    }
    // Removed or replaced by its holder since it was opened: again.
    struct stat a, b;
    if (fstat(fd, &a) != 0 || lstat(lp.c_str(), &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
      close(fd);
      continue;
    }
    name_holder(fd);
    f->lockfd = fd;
    f->lockreg = r;
    reg_link(r);
    return 0;
  }
  delete r;
  if (holder == getpid()) return fail(f, EBUSY, "this program is writing it already");
  if (holder < 0) return fail(f, EAGAIN, "another process is writing it");
  if (holder > 0) {
    const std::string who = program_of(holder);
    return fail(f, EAGAIN, (who.empty() ? "" : who + " ") + "(process " + std::to_string(holder) + ") is writing it");
  }
  if (!e) e = EAGAIN;  // changing all the time: taken as held
  if (foreign) return fail(f, e, "cannot use its lock file " + lp + ": " + std::strerror(e));
  return fail(f, e, "cannot create files in " + where(f) + ": " + std::strerror(e));
}

void unlock(OUTFILE *f) {
  if (!f->lockreg) return;
  {
    Critical c;
    unlink(f->lockreg->path.c_str());  // removed while held, then released
    reg_unlink(f->lockreg);
    close(f->lockfd);
  }
  delete f->lockreg;
  f->lockreg = nullptr;
  f->lockfd = -1;
}

// --- Opening -------------------------------------------------------------------

int create(OUTFILE *f) {
  if (f->kind == OUTFILE::STDOUT) {
    f->fd = 1;
  } else if (f->kind == OUTFILE::DIRECT) {
    // A FIFO waits here for its reader, as any writer of it would.
    f->fd = open(f->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (f->fd < 0) return fail(f, errno);
  } else {
    auto *r = new (std::nothrow) OUTREG;
    if (!r) return fail_nomem(f);
    r->path = beside(f->target, ".tmp", true);
    int fd = -1, e = 0;
    for (int tries = 0; tries < 100; tries++) {
      {
        Critical c;
        // 0666 less the umask (and a default ACL) for a new file, as the
        // kernel applies them; an existing file's mode is set below.
        fd = open(r->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        e = errno;
        if (fd >= 0) reg_link(r);
      }
      if (fd >= 0 || e != EEXIST) break;
      randomize(r->path, RANDOM);
    }
    if (fd < 0) {
      delete r;
      return fail(f, e, "cannot create files in " + where(f) + ": " + std::strerror(e));
    }
    f->tmpreg = r;
    f->tmp = r->path;
    f->fd = fd;
    if (f->existed) {
      // The owner first (which may clear set-id bits), then the mode.  An
      // owner the process may not give is left as it is.
      if (f->old.st_uid != geteuid() || f->old.st_gid != getegid())
        if (fchown(fd, f->old.st_uid, f->old.st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), f->old.st_gid);
      if (fchmod(fd, f->old.st_mode & 07777) != 0) return fail(f, errno);
    }
  }
  if (make_stream(f) != 0) return errno == ENOMEM ? fail_nomem(f) : fail(f, errno);
  return 0;
}

// --- Finishing, committing, abandoning ----------------------------------------------

int finish(OUTFILE *f) {
  if (f->fp) {
    // A file that will be renamed over another has its data written out
    // by such a rename on some file systems (ext4 allocates the blocks it
    // had put off), in the middle of the commit; started here instead, on
    // the thread that finishes it, that happens before and beside it.
    if (std::fflush(f->fp) == 0 && f->kind == OUTFILE::REPLACE && f->existed && f->fd >= 0)
      sync_file_range(f->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    const int r = std::fclose(f->fp);  // flushes, then sink_close
    f->fp = nullptr;
    if (r != 0) record(f, EIO);        // no errno kept by a write: a stream error all the same
  }
  f->finished = true;
  if (f->err.load()) {
    errno = f->err.load();
    return -1;
  }
  return 0;
}

void drop_tmp(OUTFILE *f) {
  if (!f->tmpreg) return;
  {
    Critical c;
    if (f->tmpreg->live) unlink(f->tmpreg->path.c_str());
    reg_unlink(f->tmpreg);
  }
  delete f->tmpreg;
  f->tmpreg = nullptr;
  f->tmp.clear();
}

void abandon(OUTFILE *f) {
  if (f->fp) {
    std::fclose(f->fp);
    f->fp = nullptr;
  }
  if (f->fd >= 0 && f->kind != OUTFILE::STDOUT) close(f->fd);
  f->fd = -1;
  drop_tmp(f);
  unlock(f);
}

// Puts the files into place, all or none (see the header): 0, or -1 with
// *bad the file at fault.
int commit(const std::vector<OUTFILE *> &fs, OUTFILE **bad) {
  for (OUTFILE *f : fs)
    if ((!f->finished && finish(f) != 0) || f->err.load()) {
      *bad = f;
      return -1;
    }
  test_pause("commit");
  // Everything the renames need is made here: nothing is allocated while
  // the signals are blocked.
  enum : char { NOT_KEPT, LINKED, MOVED };  // how the old version is kept aside
  std::vector<char> renamed(fs.size(), 0), kept(fs.size(), NOT_KEPT);
  for (OUTFILE *f : fs)
    if (f->kind == OUTFILE::REPLACE) f->aside = beside(f->target, ".old", true);
  Critical c;
  OUTFILE *failed = nullptr;
  int e = 0;
  for (size_t i = 0; i < fs.size() && !failed; i++) {
    OUTFILE *f = fs[i];
    if (f->kind != OUTFILE::REPLACE || !f->tmpreg) continue;  // never opened: left as it is
    // What stands there now, which may have changed since the check: a
    // file is kept aside (whichever file it is), anything else refused.
    struct stat now;
    const bool there = lstat(f->target.c_str(), &now) == 0;
    if (!there && errno != ENOENT) {
      failed = f, e = errno;
      break;
    }
    if (there && !S_ISREG(now.st_mode)) {
      failed = f, e = S_ISDIR(now.st_mode) ? EISDIR : EEXIST;
      break;
    }
    if (there) {
      // A second name for the old version: a hard link leaves the file in
      // place for its readers; where there are none, a rename that replaces
      // nothing.
      for (int tries = 0; tries < 100 && !kept[i]; tries++) {
        if (link(f->target.c_str(), f->aside.c_str()) == 0) {
          kept[i] = LINKED;
        } else if (errno != EEXIST && (renameat2(AT_FDCWD, f->target.c_str(), AT_FDCWD, f->aside.c_str(),
                                                 RENAME_NOREPLACE) == 0 ||
                                       (errno == EINVAL && rename(f->target.c_str(), f->aside.c_str()) == 0))) {
          kept[i] = MOVED;
        } else if (errno == EEXIST) {
          randomize(f->aside, RANDOM);
        } else {
          break;
        }
      }
      if (!kept[i]) {
        failed = f, e = errno;
        break;
      }
    }
    if (rename(f->tmp.c_str(), f->target.c_str()) != 0) {
      failed = f, e = errno;
      if (kept[i] == LINKED && unlink(f->aside.c_str()) == 0) kept[i] = NOT_KEPT;
      if (kept[i] == MOVED && rename(f->aside.c_str(), f->target.c_str()) == 0) kept[i] = NOT_KEPT;
      break;
    }
    f->tmpreg->live = false;  // the temporary's name is gone
    renamed[i] = 1;
    test_pause("renamed", f->path.c_str());
  }
  const int sig = failed ? 0 : signal_come();
  if (failed || sig) {
    // Back as they were: the old version under its name again, or no file
    // where there was none.
    for (size_t i = 0; i < fs.size(); i++) {
      if (!renamed[i]) continue;
      OUTFILE *f = fs[i];
      if (kept[i]) {
        if (rename(f->aside.c_str(), f->target.c_str()) == 0) kept[i] = NOT_KEPT;
      } else {
        unlink(f->target.c_str());
      }
    }
    if (sig) {
      remove_all();
      die(sig);
    }
  } else {
    for (size_t i = 0; i < fs.size(); i++)
      if (kept[i] && unlink(fs[i]->aside.c_str()) == 0) kept[i] = NOT_KEPT;
  }
  for (size_t i = 0; i < fs.size(); i++)
    if (!kept[i]) fs[i]->aside.clear();  // an aside left is the only copy of an old version
  if (failed) {
    *bad = failed;
    record(failed, e);
    return -1;
  }
  return 0;
}

// The functions below keep their failures to themselves: what allocates
// may throw, and nothing leaves them but a result.

template <class Fn>
int guarded(OUTFILE *f, Fn fn) {
  try {
    return fn();
  } catch (const std::bad_alloc &) {
    return fail_nomem(f);
  } catch (const std::length_error &) {
    return fail_nomem(f);
  }
}

}  // namespace

// --- One file ----------------------------------------------------------------------

int outf_open(OUTFILE *f, const std::string &path) {
  outf_abandon(f);
  std::call_once(installed, install);
  return guarded(f, [&] {
    if (classify(f, path) != 0 || (f->kind == OUTFILE::REPLACE && lock(f) != 0)) return -1;
    if (create(f) != 0) {
      const int e = errno;
      abandon(f);
      errno = e;
      return -1;
    }
    test_pause("open", path.c_str());
    return 0;
  });
}

void outf_fail(OUTFILE *f, int e) { record(f, e); }

int outf_finish(OUTFILE *f) { return finish(f); }

int outf_commit(OUTFILE *f) {
  if (f->kind == OUTFILE::NONE) {
    errno = EBADF;
    return -1;
  }
  const int r = guarded(f, [&] {
    OUTFILE *bad = nullptr;
    return commit({f}, &bad);
  });
  const int e = errno;
  abandon(f);
  f->kind = OUTFILE::NONE;
  errno = e;
  return r;
}

void outf_abandon(OUTFILE *f) {
  abandon(f);
  f->kind = OUTFILE::NONE;
  f->target.clear();
  f->aside.clear();
  f->existed = false;
  f->err = 0;
  f->detail.clear();
  f->nomem = false;
  f->finished = false;
}

std::string outf_message(const OUTFILE *f) {
  if (f->nomem) return "not enough memory";
  std::string name = f->path == "-" ? "the standard output" : f->path;
  return "cannot write " + name + ": " + outf_reason(f);
}

std::string outf_reason(const OUTFILE *f) {
  if (f->nomem) return "not enough memory";
  const int e = f->err.load();
  return f->detail.empty() ? std::strerror(e ? e : EIO) : f->detail;
}

// --- Sets --------------------------------------------------------------------------

OUTSET::~OUTSET() { outs_abandon(this); }

namespace {

void set_failed(OUTSET *s, const OUTFILE *f) {
  try {
    s->message = outf_message(f);
  } catch (const std::bad_alloc &) {
    s->message.clear();  // outs_message gives "not enough memory"
  }
}

}  // namespace

OUTFILE *outs_add(OUTSET *s, const std::string &path) {
  std::call_once(installed, install);
  std::unique_ptr<OUTFILE> f(new (std::nothrow) OUTFILE);
  if (!f) {
    s->message.clear();
    return nullptr;
  }
  const int r = guarded(f.get(), [&] {
    if (classify(f.get(), path) != 0 || (f->kind == OUTFILE::REPLACE && lock(f.get()) != 0)) return -1;
    s->files.push_back(std::move(f));
    return 0;
  });
  if (r != 0) {
    set_failed(s, f.get());
    abandon(f.get());
    return nullptr;
  }
  return s->files.back().get();
}

int outs_open(OUTSET *s, OUTFILE *f) {
  if (guarded(f, [&] { return create(f); }) != 0) {
    set_failed(s, f);
    return -1;
  }
  test_pause("open", f->path.c_str());
  return 0;
}

bool outs_failed(const OUTSET *s) {
  for (const auto &f : s->files)
    if (f->err.load()) return true;
  return false;
}

int outs_commit(OUTSET *s) {
  OUTFILE *bad = nullptr;
  int r = -1;
  try {
    std::vector<OUTFILE *> fs;
    for (const auto &f : s->files) fs.push_back(f.get());
    r = commit(fs, &bad);
  } catch (const std::bad_alloc &) {
    s->message.clear();  // "not enough memory"; nothing was renamed
  }
  if (r != 0 && bad) set_failed(s, bad);
  outs_abandon(s);  // after a commit only the locks are left to remove
  return r;
}

void outs_abandon(OUTSET *s) {
  for (auto &f : s->files)
    if (f) abandon(f.get());
  s->files.clear();
}

const std::string &outs_message(const OUTSET *s) {
  static const std::string nomem = "not enough memory";
  return s->message.empty() ? nomem : s->message;
}
