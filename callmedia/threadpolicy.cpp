// The scheduling policy of libwebrtc's threads. libwebrtc asks for the real-time FIFO policy for
// every thread it spawns (encoders, decoders, pacers, the sound device), whatever priority it
// means; the kernel grants it whenever the process may: run by root, or with a real-time limit
// such as a desktop's audio set-up gives. Its signalling, worker and network threads stay under
// the normal policy, and libvpx spin-waits between its encoding threads, so a large encode (a
// shared screen) on a busy machine then holds its cores and starves the network thread that has
// to send what it encoded, and the host's own threads with it: a share that never arrives, a
// window that freezes. Every media thread therefore runs under the normal policy, as it does for
// any user without real-time rights.
//
// The library (and the stand-in's media server, on the same libwebrtc) links with
// --wrap=pthread_setschedparam, so libwebrtc's calls come here; nothing outside them does.
#include <cerrno>
#include <pthread.h>
#include <sched.h>

extern "C" int __real_pthread_setschedparam(pthread_t thread, int policy, const sched_param* param);

extern "C" int __wrap_pthread_setschedparam(pthread_t thread, int policy, const sched_param* param)
{
    // What an unprivileged process hears: libwebrtc carries on with the thread as it is.
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        return EPERM;
    return __real_pthread_setschedparam(thread, policy, param);
}
