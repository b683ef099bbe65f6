// The PLU table parser alone, and the crossing from the widget's text to the
// system's text that comes before it, on the default table and on a generated
// table of 3,000 lines. Items are table lines; bytes are system-text bytes.

#include <benchmark/benchmark.h>

#include <QString>
#include <string>

#include "console/core/default_plu_table.h"
#include "console/core/plu_table.h"
#include "console/core/system_text.h"

namespace {

// 3,000 lines in the default table's format, PLU 1 to 2,999 and the
// end-of-table line, then an empty line.
QString generatedTable() {
    QString table;
    for (int plu = 1; plu < 3000; ++plu)
        table += QStringLiteral("%1 %2\n").arg(plu, 6).arg(QStringLiteral("ITEM %1").arg(plu), -20);
    table += QStringLiteral("  3055 Teste Emi.          \n\n");
    return table;
}

void parsePluTable(benchmark::State& state, QString (*table)()) {
    const std::string text = console::toSystemText(table());
    const console::PluTableParse once = console::parsePluTable(text);
    if (once.failure) {
        state.SkipWithError("the table does not parse");
        return;
    }
    for (auto _ : state) {
        console::PluTableParse result = console::parsePluTable(text);
        benchmark::DoNotOptimize(result.entries.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(once.entries.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["lines"] = static_cast<double>(once.entries.size());
}

void toSystemText(benchmark::State& state, QString (*table)()) {
    const QString widgetText = table();
    const std::string once = console::toSystemText(widgetText);
    for (auto _ : state) {
        std::string text = console::toSystemText(widgetText);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * widgetText.count(u'\n'));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(once.size()));
}

BENCHMARK_CAPTURE(parsePluTable, default_table, &console::defaultPluTable);
BENCHMARK_CAPTURE(parsePluTable, generated_3000_lines, &generatedTable);
BENCHMARK_CAPTURE(toSystemText, default_table, &console::defaultPluTable);
BENCHMARK_CAPTURE(toSystemText, generated_3000_lines, &generatedTable);

} // namespace

BENCHMARK_MAIN();
