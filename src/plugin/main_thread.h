#pragma once
// Whether the calling thread owns a top-level window of class "TTOTAL_CMD",
// that is, whether it is the host's main window thread.
//
// Asking the system costs more than a whole cell, so each thread's answer is
// remembered. A "yes" is remembered with the window found and checked again
// on every call (the window still exists, still belongs to this thread and
// is still of that class), which costs next to nothing; a "no" is asked
// again after kHostWindowRecheckMs and after every host notification, so a
// thread that later opens the host's window is recognised.

namespace plugin {

bool IsHostMainWindowThread();
// Every thread is asked again: at start-up and at every host notification.
void ForgetHostWindowAnswers();

inline constexpr unsigned kHostWindowRecheckMs = 1000;

}  // namespace plugin
