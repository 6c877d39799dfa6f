// Starts a program and prints the milliseconds until a window of it is viewable on the X screen
// (a top-level or window-manager frame whose client carries the program's _NET_WM_PID), then its
// process id, and leaves it running:
//   window_visible PROGRAM [ARGS...]   ->   "<ms> <pid>" on standard output
// Exits 1 when no window shows within 30 s (the program is ended then).
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static long window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != NULL && count == 1 && format == 32) {
    pid = (long)*(unsigned long*)data;
  }
  if (data != NULL) XFree(data);
  return pid;
}

// True when a viewable top-level window, or a window inside it (a window manager's frame holds
// the client a few levels down), belongs to `pid`.
static int shows(Display* display, Window window, Atom pid_atom, long pid, int depth) {
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  int found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (depth == 0) {
      if (!XGetWindowAttributes(display, children[i], &attributes) ||
          attributes.map_state != IsViewable) {
        continue;
      }
    }
    if (window_pid(display, children[i], pid_atom) == pid) {
      found = 1;
    } else if (depth < 3) {
      found = shows(display, children[i], pid_atom, pid, depth + 1);
    }
  }
  if (children != NULL) XFree(children);
  return found;
}

// Windows come and go while the tree is read; a request about one already gone is no failure.
static int ignore_error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: window_visible PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "window_visible: no X display\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const double started = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    // The program's output goes to standard error: standard output carries only the figure, and
    // a reader waiting for its end must not wait for the program too.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    perror("window_visible: exec");
    _exit(127);
  }
  const struct timespec pause = {0, 2 * 1000 * 1000};
  while (now_ms() - started < 30000) {
    if (shows(display, DefaultRootWindow(display), pid_atom, child, 0)) {
      printf("%.0f %d\n", now_ms() - started, (int)child);
      fflush(stdout);
      return 0;
    }
    nanosleep(&pause, NULL);
  }
  kill(child, SIGTERM);
  fprintf(stderr, "window_visible: no window within 30 s\n");
  return 1;
}
