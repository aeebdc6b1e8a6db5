// ThreadSanitizer settings for every test. Debian's Qt is not instrumented: its own locks are
// futexes that the sanitizer cannot see, so its internal threads (thread pools of the painter and
// image scaler, QThread's bookkeeping) would be reported as races. Reports whose accesses are all
// made inside Qt are suppressed; races in our code are still reported. QProcess starts children
// with vfork, which the sanitizer mistakes for a fork of a threaded process, hence die_after_fork.
// The dynamic loader allocates a thread's blocks of shared libraries' thread-local storage and
// frees them from another thread once that thread has ended, ordered by the C library's own lock
// on its cache of thread stacks, which the sanitizer does not see either; the program never
// touches those blocks, so the report of that free alone is suppressed. Qt's event loop runs
// each thread's events through GLib, also uninstrumented, whose allocator hands blocks between
// threads under its own locks; the program never calls GLib, so GLib's own calls are not tracked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options()
{
    return "die_after_fork=0";
}

extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6Network.so.6\n"
           "called_from_lib:libQt6Test.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "race:_dl_deallocate_tls\n";
}
#endif
