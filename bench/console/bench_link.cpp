// A link for the window's benchmarks: every call returns at once, and
// radio_recv3 delivers a full 101-item record while `deliverFullRecords` is
// set, so the figures are the console's own cost.
#include <algorithm>

#include "mesnet.h"

bool deliverFullRecords = false;

extern "C" {

int32_t MESNET_CALL radio_init(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
int32_t MESNET_CALL radio_close(void) {
    return 0;
}

int32_t MESNET_CALL radio_recv3(int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4, int32_t* p5,
                                int32_t* p6, int32_t* p7, int32_t* p8, int32_t* p9, int32_t* p10,
                                int32_t* plu, int32_t* quantity) {
    if (!deliverFullRecords)
        return 1;
    int32_t* parts[] = {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10};
    for (int i = 0; i < 10; ++i)
        *parts[i] = 1000 + i;
    *p5 = RADIO_MAX_ITEMS;
    for (int i = 0; i < RADIO_MAX_ITEMS; ++i) {
        plu[i] = 3000 + i;
        quantity[i] = i + 1;
    }
    return 0;
}

int32_t MESNET_CALL radio_set_entry(int32_t, const char*) {
    return 0;
}
int32_t MESNET_CALL radio_upload_entry(int32_t, int32_t) {
    return 0;
}
int32_t MESNET_CALL radio_send_message(int32_t, const char*) {
    return 0;
}
int32_t MESNET_CALL radio_message_clear_upload_plus(int32_t) {
    return 0;
}
}
