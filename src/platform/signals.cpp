/*
 * Installs one handler for the exit signals, first asking the kernel whether SIGHUP is currently
 * ignored.
 */
#include "platform/signals.h"

namespace tidemark::platform {

bool takes_exit_signal(int sig) {
  if (sig != SIGHUP) return true;
  struct sigaction now {};
  if (::sigaction(sig, nullptr, &now) != 0) return true;
  // With SA_SIGINFO the handler is in sa_sigaction, so sa_handler means nothing here.
  return (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_IGN;
}

void catch_exit_signals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int sig : kExitSignals) {
    if (takes_exit_signal(sig)) ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace tidemark::platform
