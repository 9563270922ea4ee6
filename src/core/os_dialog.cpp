// The desktop file chooser: zenity through posix_spawnp with its arguments as a list (no shell
// ever sees a path), its answer read from a pipe.
#include "core/os_dialog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

bool gvosChooserStart(GVosChild* child, int kind, const char* initialDir, std::string* error) {
  if (!child) return false;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    if (error) *error = "no display for a chooser";
    return false;
  }
  bool save = gvDialogSaves(kind);
  std::string start = "--filename=";
  if (initialDir && *initialDir) {
    start += initialDir;
    // The trailing slash makes the chooser open inside the folder: "/data" becomes
    // "--filename=/data/", where without it "data" would be taken as the file name.
    if (start.back() != '/') start += '/';
  }
  std::vector<const char*> argv = {"zenity", "--file-selection", save ? "--title=Save File" : "--title=Open File"};
  if (save) argv.push_back("--save");
  if (initialDir && *initialDir) argv.push_back(start.c_str());
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 puts on its standard
  // output stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // toolkit chatter
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, the read loop in gvosChildWait would never reach end of
  // file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    // posix_spawnp returns its error number, so rc is used here and not errno.
    if (error) *error = strerror(rc);
    return false;
  }
  std::lock_guard<std::mutex> hold(child->lock);
  child->pid = pid;
  child->fd = fds[0];
  return true;
}

// Blocks until the child closes its output and exits; the lock is free during both waits so that
// gvosChildKill can get in.
int gvosChildWait(GVosChild* child, std::string* answer) {
  if (!child) return kGVchildFailed;
  int fd, pid;
  {
    std::lock_guard<std::mutex> hold(child->lock);
    fd = child->fd;
    pid = child->pid;
  }
  std::string out;
  if (fd >= 0) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        // Beyond the cap output is still read but dropped, so the child never stalls on a full
        // pipe.
        if (out.size() < 65536) out.append(buf, (size_t)n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    close(fd);
  }
  int status = kGVchildFailed;
  if (pid > 0) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    // WNOWAIT leaves the exited child unreaped, so its pid cannot be reused before the lock is
    // held and pid is cleared below.
    while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> hold(child->lock);
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and keeps kGVchildFailed.
    if (WIFEXITED(ws)) status = WEXITSTATUS(ws);
    child->pid = 0;
    child->fd = -1;
  }
  size_t end = out.find('\n');
  if (end != std::string::npos) out.resize(end);
  if (answer) *answer = out;
  return status;
}

void gvosChildKill(GVosChild* child) {
  if (!child) return;
  std::lock_guard<std::mutex> hold(child->lock);
  // The check matters: kill with pid 0 would signal this program's own process group.
  if (child->pid > 0) kill(child->pid, SIGTERM);
}
