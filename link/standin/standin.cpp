// The first stand-in of the radio link library: it accepts every call and,
// having no transport to the terminals yet, never delivers a record.
#include "mesnet.h"

namespace {
bool linkOpen = false;
}

extern "C" {

int32_t MESNET_CALL radio_init(int32_t, int32_t, int32_t, int32_t, int32_t) {
    linkOpen = true;
    return 0;
}

int32_t MESNET_CALL radio_close(void) {
    const bool wasOpen = linkOpen;
    linkOpen = false;
    return wasOpen ? 0 : -1;
}

int32_t MESNET_CALL radio_recv3(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                                int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) {
    return -1; // nothing to deliver
}

int32_t MESNET_CALL radio_set_entry(int32_t, const char*) {
    return linkOpen ? 0 : -1;
}
int32_t MESNET_CALL radio_upload_entry(int32_t, int32_t) {
    return linkOpen ? 0 : -1;
}
int32_t MESNET_CALL radio_send_message(int32_t, const char*) {
    return linkOpen ? 0 : -1;
}
int32_t MESNET_CALL radio_message_clear_upload_plus(int32_t) {
    return linkOpen ? 0 : -1;
}
}
