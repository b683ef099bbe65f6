#include "bench/web_terminal/pairing_codes.h"

#include <QProcess>

#include <iostream>
#include <memory>

#include "tests/support/web_terminal_program.h"

namespace web_bench {
namespace {

constexpr int kAtOnce = 4;
constexpr int kWaitMs = 30000;

} // namespace

std::vector<QString> pairingCodes(const QString& program, const QString& keys, const QString& state,
                                  int terminals) {
    std::vector<QString> codes(static_cast<std::size_t>(terminals));
    std::vector<std::pair<int, std::unique_ptr<QProcess>>> running;
    const auto finish = [&] {
        for (auto& [terminal, process] : running) {
            process->waitForFinished(kWaitMs);
            QString& code = codes[static_cast<std::size_t>(terminal - 1)];
            code = test_support::pairingCodeIn(QString::fromUtf8(process->readAllStandardOutput()));
            if (code.isEmpty())
                std::cerr << "web-terminal pair " << terminal << ": "
                          << process->readAllStandardError().toStdString();
        }
        running.clear();
    };
    for (int terminal = 1; terminal <= terminals; ++terminal) {
        auto process = std::make_unique<QProcess>();
        process->start(program,
                       {"pair", QString::number(terminal), "--keys", keys, "--state", state});
        running.emplace_back(terminal, std::move(process));
        if (running.size() == kAtOnce)
            finish();
    }
    finish();
    return codes;
}

} // namespace web_bench
