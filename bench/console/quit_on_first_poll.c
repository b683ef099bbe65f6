/*
 * Preloaded into the console to measure its start-up from outside: passes
 * the first radio_recv3 call (the first poll, after the window is shown) on
 * to the link library, then sends the process SIGTERM, which the console
 * takes as a normal close. The console itself is unchanged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "mesnet.h"

typedef int32_t(MESNET_CALL* Recv3)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                                    int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*);

int32_t MESNET_CALL radio_recv3(int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4, int32_t* p5,
                                int32_t* p6, int32_t* p7, int32_t* p8, int32_t* p9, int32_t* p10,
                                int32_t* plu, int32_t* quantity) {
    static int polled = 0;
    Recv3 next;
    /* dlsym returns an object pointer; copied, as ISO C has no cast to a function pointer. */
    void* symbol = dlsym(RTLD_NEXT, "radio_recv3");
    memcpy(&next, &symbol, sizeof next);
    const int32_t result = next(p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, plu, quantity);
    if (!polled) {
        polled = 1;
        kill(getpid(), SIGTERM);
    }
    return result;
}
