#pragma once
// Whether the calling thread owns a top-level window of class "TTOTAL_CMD",
// that is, whether it is the host's main window thread.
//
// Asking the system costs more than a whole cell, and so does checking a
// window found before, so each thread's answer is decided once per host
// notification: "yes" and "no" alike are used until the next notification,
// or for kHostWindowRecheckMs. Then a "yes" is checked (the window still
// exists, still belongs to this thread and is still of that class) and a
// "no" is asked again, so a thread that opens or closes the host's window is
// recognised.

namespace plugin {

bool IsHostMainWindowThread();
// Every thread is asked again: at start-up and at every host notification.
void ForgetHostWindowAnswers();

inline constexpr unsigned kHostWindowRecheckMs = 1000;

}  // namespace plugin
