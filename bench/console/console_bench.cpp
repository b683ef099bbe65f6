// The window's handlers, widgets included, on Qt's offscreen platform with a
// link that costs nothing: one poll tick, idle and with a full record, and
// "Send PLU" on the default table and on a long one.
#include <QApplication>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>

#include "console/core/default_plu_table.h"
#include "console/gui/unit1.h"

extern bool deliverFullRecords;

namespace {

// A table of `lines` entries in the console's line format, ending with the
// end-of-table line.
QString generatedTable(int lines) {
    QString table;
    for (int i = 1; i < lines; ++i)
        table += QStringLiteral("%1 ITEM NUMBER %2\n").arg(i, 6).arg(i, 5, 10, QChar(u'0'));
    table += QStringLiteral("  3055 Teste Emi.          \n\n");
    return table;
}

void BM_IdleTick(benchmark::State& state) {
    TForm1 form;
    deliverFullRecords = false;
    for (auto _ : state)
        form.Timer1Timer();
}
BENCHMARK(BM_IdleTick);

void BM_TickWith101Items(benchmark::State& state) {
    TForm1 form;
    deliverFullRecords = true;
    for (auto _ : state)
        form.Timer1Timer();
    deliverFullRecords = false;
    state.SetItemsProcessed(state.iterations() * 101);
}
BENCHMARK(BM_TickWith101Items);

void BM_SendPlu(benchmark::State& state) {
    TForm1 form;
    form.show();
    const int lines = static_cast<int>(state.range(0));
    auto* memo2 = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo2"));
    memo2->setPlainText(lines == 177 ? console::defaultPluTable() : generatedTable(lines));
    for (auto _ : state)
        form.Button1Click();
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_SendPlu)->Arg(177)->Arg(3000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
