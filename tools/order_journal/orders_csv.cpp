#include "tools/order_journal/orders_csv.h"

namespace order_journal {
namespace {

constexpr const char* kHeader =
    "id,terminal,session,sequence,received,taken,function_code,command,record_terminal,"
    "message,item_count,table_number,part7,aux_data,part9,part10,items,names\r\n";

std::string itemsField(const StoredOrder& order) {
    std::string out;
    for (const auto& item : order.body.items) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(item.plu) + ":" + std::to_string(item.quantity);
    }
    return out;
}

// The items' names in the order of the items, "|" between them, an item
// without a name as nothing; a "|" within a name is written as U+00A6 so
// that the parts stay apart.
std::string namesField(const StoredOrder& order) {
    std::string out;
    for (std::size_t i = 0; i < order.body.items.size(); ++i) {
        if (i > 0)
            out += '|';
        for (const char c : itemName(order, i)) {
            if (c == '|')
                out += "\xC2\xA6"; // U+00A6 in UTF-8
            else
                out += c;
        }
    }
    return out;
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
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
        out += itemsField(order) + "," + csvField(namesField(order)) + "\r\n";
    }
    return out;
}

} // namespace order_journal
