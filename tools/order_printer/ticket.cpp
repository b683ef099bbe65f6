/*
 * Builds the bytes of order tickets and test tickets in memory; sending them is left to the
 * caller. Each ticket begins with start() and ends with finish(), with headings, lines and rules
 * between them written to the same Writer. Text comes in as UTF-8 and is converted before it is
 * cut, so widths are counted in printed characters.
 */
#include "tools/order_printer/ticket.h"

#include "link/text/display_name.h"
#include "tools/common/local_time.h"
#include "tools/order_printer/code_page.h"
#include "tools/order_printer/escpos.h"

namespace order_printer {
namespace {

using escpos::Align;
using escpos::Writer;

// Opens every ticket: power-on settings, then the Portuguese code page.
Writer start() {
    Writer writer;
    // The order matters: initializing resets the printer's code table, so the table has to be
    // selected after it.
    writer.initialize().codeTable(escpos::kCodeTable860);
    return writer;
}

// A line of UTF-8 text cut to `columns` characters.
void line(Writer& writer, const std::string& utf8, int columns) {
    std::string encoded = code_page::utf8To860(utf8);
    // Code page 860 has one byte per character, so cutting bytes here cannot split a letter, as
    // cutting the UTF-8 could.
    if (encoded.size() > static_cast<std::size_t>(columns))
        encoded.resize(static_cast<std::size_t>(columns));
    writer.text(encoded).newline();
}

void rule(Writer& writer, int columns) {
    writer.text(std::string(static_cast<std::size_t>(columns), '-')).newline();
}

// A heading in double width and height, centred; half the columns fit.
void heading(Writer& writer, const std::string& utf8, int columns) {
    // Double-width letters take two columns each: 48 columns hold 24 of them, 32 hold 16. Size,
    // weight and alignment are put back afterwards, since they would otherwise carry over to the
    // next lines.
    writer.align(Align::Centre).size(2, 2).bold(true);
    line(writer, utf8, columns / 2);
    writer.bold(false).size(1, 1).align(Align::Left);
}

// The feed moves the last printed line past the cutter, which sits beyond the print head.
void finish(Writer& writer) {
    writer.feed(3).cut();
}

// Returns text already in code page 860, so it goes to writer.text() directly; line() would
// convert it a second time. Two of PLU 117 without a name, or with one that displayName() leaves
// empty, give "2 x PLU 117".
std::string itemLine(const PrintableItem& item, int columns) {
    const std::string name = item.name ? mesnet::text::displayName(*item.name) : std::string();
    std::string encoded =
        code_page::utf8To860(std::to_string(item.quantity) + " x " +
                             (name.empty() ? "PLU " + std::to_string(item.plu) : name));
    if (encoded.size() > static_cast<std::size_t>(columns))
        encoded.resize(static_cast<std::size_t>(columns));
    return encoded;
}

} // namespace

std::vector<uint8_t> orderTicket(const PrintableOrder& order, TicketMark mark,
                                 const TicketLayout& layout, const TicketStation* station) {
    const int columns = layout.columns;
    Writer writer = start();
    if (mark != TicketMark::Original)
        heading(writer, mark == TicketMark::Copy ? kCopyWord : kReprintWord, columns);
    if (station) {
        heading(writer, station->name, columns);
        if (!station->others.empty()) {
            // Others "bar" and "grelha" give "também: bar, grelha"; a list too long for the paper
            // is cut, not wrapped.
            std::string also = kAlsoWord;
            for (std::size_t i = 0; i < station->others.size(); ++i)
                also += (i == 0 ? " " : ", ") + station->others[i];
            line(writer, also, columns);
        }
    }
    heading(writer, "MESA " + std::to_string(order.table), columns);
    line(writer, "Terminal " + std::to_string(order.terminal), columns);
    line(writer, "Pedido " + std::to_string(order.id), columns);
    line(writer, tools::localTimeText(order.acceptedMs), columns);
    rule(writer, columns);
    writer.bold(true);
    for (const PrintableItem& item : order.items)
        writer.text(itemLine(item, columns)).newline();
    writer.bold(false);
    rule(writer, columns);
    finish(writer);
    return writer.take();
}

std::vector<uint8_t> testTicket(const std::string& printer, const TicketLayout& layout) {
    const int columns = layout.columns;
    Writer writer = start();
    heading(writer, "TESTE", columns);
    line(writer, printer, columns);
    line(writer, std::to_string(columns) + " colunas, página de código 860", columns);
    line(writer, "ÁÀÂÃÇÉÊÍÓÔÕÚÜ", columns);
    line(writer, "áàâãçéêíóôõúü ºª", columns);
    std::string ruler;
    // Column numbers by their last digit: column 9 prints 9, column 10 prints 0, and a 48-column
    // ruler ends in 8.
    for (int i = 1; i <= columns; ++i)
        ruler += static_cast<char>('0' + i % 10);
    line(writer, ruler, columns);
    finish(writer);
    return writer.take();
}

} // namespace order_printer
