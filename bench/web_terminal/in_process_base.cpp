#include "bench/web_terminal/in_process_base.h"

#include <cstdio>
#include <cstdlib>

#include "mesnet.h"
#include "tests/support/free_port.h"

namespace web_bench {

InProcessBase::InProcessBase(const std::string& keyFile, const std::string& journal,
                             std::chrono::microseconds pollPause)
    : port_(mesnet::net::freeLoopbackPort())
    , pollPause_(pollPause) {
    ::setenv("MESNET_BASE", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    ::setenv("MESNET_KEYS", keyFile.c_str(), 1);
    ::setenv("MESNET_JOURNAL", journal.c_str(), 1);
    if (const int32_t opened = radio_init(1, 1, 9999, 30000, 3); opened != 0) {
        std::fprintf(stderr, "radio_init gave %d\n", opened);
        std::abort();
    }
    poller_ = std::thread([this] { poll(); });
}

InProcessBase::~InProcessBase() {
    stop_ = true;
    poller_.join();
    radio_close();
}

std::vector<TakenOrder> InProcessBase::taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

void InProcessBase::poll() {
    radio_order_record r{};
    while (!stop_) {
        while (radio_recv3(&r.function_code, &r.command, &r.terminal, &r.message, &r.item_count,
                           &r.table_number, &r.part7, &r.aux_data, &r.part9, &r.part10, r.plu,
                           r.quantity) == 0) {
            std::lock_guard lock(mutex_);
            taken_.push_back({r.terminal, r.plu[0]});
            ++takenCount_;
        }
        std::this_thread::sleep_for(pollPause_);
    }
}

} // namespace web_bench
