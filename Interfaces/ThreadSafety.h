#pragma once

// Lock requirements that clang's thread-safety analysis checks at compile time: which members a
// mutex guards and which functions need it held or must not be called with it held. The
// analysis runs with clang, libc++ and `-D_LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS
// -Wthread-safety`, where `std::mutex` and `std::lock_guard` carry the annotations themselves
// (scripts/thread-safety.sh). Other compilers and standard libraries see nothing.
//
// Every mutex guards members declared with QEL_GUARDED_BY, and is taken by a `std::lock_guard`,
// which the analysis follows. A thread that waits for a condition waits on a
// `std::condition_variable_any` with the mutex itself, which the wait lets go of and takes
// again before it returns, inside the `std::lock_guard`: libc++ does not annotate
// `std::unique_lock`, so the analysis would not know that one holds the mutex.
//
// These are macros because an attribute is not a value: no function or constant can place one
// on a declaration, and on a compiler that does not know the attribute it must vanish.

#if defined(__clang__)
#define QEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QEL_THREAD_ANNOTATION(x)
#endif

// The member may be read or written only while the capability is held.
#define QEL_GUARDED_BY(x) QEL_THREAD_ANNOTATION(guarded_by(x))
// The function must be called with the capability held; it does not take it.
#define QEL_REQUIRES(...) QEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function takes the capability itself, so it must not be called with it held.
#define QEL_EXCLUDES(...) QEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
