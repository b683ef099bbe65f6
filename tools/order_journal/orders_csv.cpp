#include "orders_csv.h"

namespace order_journal {
namespace {

constexpr const char* kHeader =
    "id,terminal,session,sequence,received,taken,function_code,command,record_terminal,"
    "message,item_count,table_number,part7,aux_data,part9,part10,items\r\n";

std::string itemsField(const StoredOrder& order) {
    std::string out;
    for (const auto& item : order.body.items) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(item.plu) + ":" + std::to_string(item.quantity);
    }
    return out;
}

} // namespace

std::string ordersCsv(const std::vector<StoredOrder>& orders) {
    std::string out = kHeader;
    for (const StoredOrder& order : orders) {
        out += std::to_string(order.id) + "," + std::to_string(order.terminal) + "," +
               std::to_string(order.session) + "," + std::to_string(order.sequence) + "," +
               tools::isoLocalTime(order.receivedMs) + "," +
               (order.takenMs ? tools::isoLocalTime(*order.takenMs) : "") + ",";
        for (const int32_t part : order.body.parts)
            out += std::to_string(part) + ",";
        out += itemsField(order) + "\r\n";
    }
    return out;
}

} // namespace order_journal
