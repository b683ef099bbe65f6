// The phones' orders on their way in and the base's acknowledgements on
// their way back: what came in one pass of the event loop is stored at its
// end, in one transaction (one wait for the disk however many came), then
// each phone is answered and each new order handed to its terminal's link.
#pragma once

#include <QObject>
#include <QPointer>

#include <string>
#include <utility>
#include <vector>

#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/phone_connection.h"

namespace web_terminal {

class PhoneSessions;
class TerminalLinks;

class OrderIntake : public QObject {
public:
    OrderIntake(OrderStore& orders, TerminalLinks& links, PhoneSessions& phones);

    // An order from an admitted phone; answered once the batch is stored.
    void take(PhoneConnection& phone, const OrderRequest& request);
    // The base acknowledged the terminal's order; its phones are told once
    // the mark is stored.
    void acked(int32_t terminal, const std::string& id);

private:
    void scheduleStore();
    void storePending();

    OrderStore& orders_;
    TerminalLinks& links_;
    PhoneSessions& phones_;

    struct PendingOrder {
        QPointer<PhoneConnection> phone; // null once its socket is gone
        std::string phoneId;             // the phone's id, kept with the order
        int32_t terminal = 0;
        OrderRequest request;
    };
    std::vector<PendingOrder> pendingOrders_;
    std::vector<std::pair<int32_t, std::string>> pendingAcks_; // terminal, order id
    bool storeScheduled_ = false;
};

} // namespace web_terminal
