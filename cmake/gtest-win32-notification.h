/* GoogleTest's own thread start-up signal built on a Win32 event.  The
 * mingw-w64 compiler of the Windows build uses the win32 thread model (so
 * that nothing needs libwinpthread), which has no std::mutex or
 * std::condition_variable; GoogleTest 1.12 builds its Notification from
 * those unless one is supplied (GTEST_HAS_NOTIFICATION_).  Force-included
 * into GoogleTest and every program that uses it, on Windows only. */
#ifndef RAYEVAL_GTEST_WIN32_NOTIFICATION_H
#define RAYEVAL_GTEST_WIN32_NOTIFICATION_H
#if defined(_WIN32) && defined(__cplusplus)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;
    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

} // namespace internal
} // namespace testing

#ifndef GTEST_HAS_NOTIFICATION_
#define GTEST_HAS_NOTIFICATION_ 1
#endif
#endif
#endif
