#pragma once

// The launcher's objects live on one thread, the UI thread: the one that runs the GLib main loop. The
// page bridge, the timers and the state tree take no lock; other threads hand their results over (a
// record under a lock, an atomic word, a task posted to the main loop) and never call them.
//
// The check holds the code to that, as a sequence checker does: the UI thread is bound when the main
// loop is about to start, or by the first checked call before that, and a checked call from any other
// thread is a fatal report. The checks are made in Debug and sanitizer builds (LAUNCHER_THREAD_CHECKS)
// and compiled out of the others.

namespace UiThread {

// Whether the calling thread is the UI thread; the first thread that asks becomes it.
bool IsCurrent();
// The calling thread is the UI thread from now on; a check fails fatally when another one was bound.
void Bind();
// No thread is the UI thread until the next one asks: for a run whose whole step lives on a thread of
// its own (a test that needs a thread with its own file-system view), and for the one after it.
void Detach();
// Ends the process with a report naming the call site unless the calling thread is the UI thread.
void Check(const char* source, unsigned line);

} // namespace UiThread

#if defined(LAUNCHER_THREAD_CHECKS)
#define LAUNCHER_CHECK_UI_THREAD() UiThread::Check(__FILE__, __LINE__)
#else
#define LAUNCHER_CHECK_UI_THREAD() static_cast<void>(0)
#endif
