/*
 * The library's header as a C program sees it: each of the seven functions
 * called through a pointer of the type the header declares, on the closed
 * link or with an argument it refuses, so that no port is opened. Written in
 * C89 style, so that the same file also checks the header as C89.
 */
#include "mesnet.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(const char* call, int32_t got, int32_t expected) {
    if (got != expected) {
        fprintf(stderr, "%s returned %ld, expected %ld\n", call, (long)got, (long)expected);
        ++failures;
    }
}

int main(void) {
    int32_t(MESNET_CALL * init)(int32_t, int32_t, int32_t, int32_t, int32_t) = radio_init;
    int32_t(MESNET_CALL * close_link)(void) = radio_close;
    int32_t(MESNET_CALL * recv3)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                                 int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) =
        radio_recv3;
    int32_t(MESNET_CALL * set_entry)(int32_t, const char*) = radio_set_entry;
    int32_t(MESNET_CALL * upload)(int32_t, int32_t) = radio_upload_entry;
    int32_t(MESNET_CALL * send_message)(int32_t, const char*) = radio_send_message;
    int32_t(MESNET_CALL * clear_upload)(int32_t) = radio_message_clear_upload_plus;
    radio_order_record record;
    radio_order_record before;

    /* Refused before any port is bound. */
    expect("radio_init(lowest > highest)", init(1, 2, 1, 30000, 3), -2);
    expect("radio_init(expiry 0)", init(1, 1, 9999, 0, 3), -2);

    expect("radio_close", close_link(), -1);

    /* Nothing written unless a record is delivered. */
    memset(&record, 0x5A, sizeof record);
    before = record;
    expect("radio_recv3",
           recv3(&record.function_code, &record.command, &record.terminal, &record.message,
                 &record.item_count, &record.table_number, &record.part7, &record.aux_data,
                 &record.part9, &record.part10, record.plu, record.quantity),
           -1);
    if (memcmp(&record, &before, sizeof record) != 0) {
        fprintf(stderr, "radio_recv3 wrote into the record on a closed link\n");
        ++failures;
    }
    expect("radio_recv3(null pointer)",
           recv3(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), -2);

    expect("radio_set_entry", set_entry(33, "CERVEJA         "), -1);
    expect("radio_set_entry(null name)", set_entry(33, NULL), -2);
    expect("radio_upload_entry", upload(33, 3117), -1);
    expect("radio_send_message", send_message(RADIO_KIND_DISPLAY_TEXT, "text"), -1);
    expect("radio_message_clear_upload_plus", clear_upload(1), -1);

    return failures == 0 ? 0 : 1;
}
