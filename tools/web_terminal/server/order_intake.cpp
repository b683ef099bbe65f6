#include "tools/web_terminal/server/order_intake.h"

#include <QTimer>

#include <iostream>

#include "tools/web_terminal/server/keep_on_disk.h"
#include "tools/web_terminal/server/phone_sessions.h"
#include "tools/web_terminal/server/server_messages.h"
#include "tools/web_terminal/server/terminal_links.h"

namespace web_terminal {

OrderIntake::OrderIntake(OrderStore& orders, TerminalLinks& links, PhoneSessions& phones)
    : orders_(orders)
    , links_(links)
    , phones_(phones) {}

void OrderIntake::take(PhoneConnection& phone, const OrderRequest& request) {
    pendingOrders_.push_back(
        {&phone, phone.identity()->phone, phone.identity()->terminal, request});
    scheduleStore();
}

void OrderIntake::acked(int32_t terminal, const std::string& id) {
    pendingAcks_.emplace_back(terminal, id);
    scheduleStore();
}

void OrderIntake::scheduleStore() {
    if (storeScheduled_)
        return;
    storeScheduled_ = true;
    // A zero timer fires once the events already waiting are handled.
    QTimer::singleShot(0, this, [this] { storePending(); });
}

void OrderIntake::storePending() {
    storeScheduled_ = false;
    const std::vector<PendingOrder> orders = std::exchange(pendingOrders_, {});
    const std::vector<std::pair<int32_t, std::string>> acks = std::exchange(pendingAcks_, {});
    OrderStore::Batch batch;
    for (const PendingOrder& order : orders)
        batch.orders.push_back({order.terminal, order.request, order.phoneId});
    for (const auto& [terminal, id] : acks)
        batch.acked.push_back(id);

    const int64_t at = nowMs();
    std::vector<OrderStore::Admission> admissions;
    try {
        admissions = orders_.store(batch, at);
    } catch (const std::exception& error) {
        // The orders were not stored: refused, the phones send them later.
        // The base has the acknowledged ones whatever happens here: should
        // their marks be lost, they go again after a restart and the base
        // only acknowledges them again.
        std::cerr << "web-terminal: cannot store orders: " << error.what() << '\n';
        for (const PendingOrder& order : orders)
            if (order.phone)
                order.phone->send(
                    reply::error({refusal::kCannotStore, "the server cannot store orders now"},
                                 order.request.id));
    }
    for (std::size_t i = 0; i < admissions.size(); ++i) {
        const PendingOrder& order = orders[i];
        const OrderStore::Admission& admission = admissions[i];
        const auto answer = [&](const QByteArray& text) {
            if (order.phone)
                order.phone->send(text);
        };
        switch (admission.kind) {
        case OrderStore::Admission::Kind::OtherTerminal:
            answer(reply::error({refusal::kOrderIdTaken, "order id used by another terminal"},
                                order.request.id));
            break;
        case OrderStore::Admission::Kind::Known:
            answer(admission.order.ackedMs
                       ? reply::acked(order.request.id, *admission.order.ackedMs)
                       : reply::queued(order.request.id));
            break;
        case OrderStore::Admission::Kind::New:
            // Stored before it is first sent: a restart sends it again with
            // the same sequence.
            answer(reply::queued(order.request.id));
            links_.submit(admission.order);
            break;
        }
    }
    for (const auto& [terminal, id] : acks)
        phones_.sendToTerminal(terminal, reply::acked(id, at));
}

} // namespace web_terminal
