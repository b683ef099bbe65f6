#include "bench/web_terminal/phone_fleet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <time.h>

#include <atomic>
#include <mutex>

#include "tests/support/phone_protocol.h"

namespace web_bench {

struct FleetCounters {
    std::atomic<int> welcomed{0};
    std::atomic<int> acked{0};
    std::atomic<int> problems{0};
    std::mutex mutex;
    std::string firstProblem; // guarded by mutex

    void problem(const std::string& what) {
        if (problems++ == 0) {
            std::lock_guard lock(mutex);
            firstProblem = what;
        }
    }
};

namespace {

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

QString orderId(int terminal, int n) {
    return QStringLiteral("t%1-%2").arg(terminal).arg(n);
}

QByteArray orderMessage(int terminal, int n) {
    QJsonArray items;
    for (int item = 0; item < itemCountOf(n); ++item)
        items.append(QJsonObject{{"plu", pluOf(n, item)}, {"qty", 1 + item}});
    return QJsonDocument(QJsonObject{{"type", "order"},
                                     {"id", orderId(terminal, n)},
                                     {"table", terminal},
                                     {"items", items}})
        .toJson(QJsonDocument::Compact);
}

// One phone on the group's thread.
class Phone {
public:
    Phone(int terminal, const QString& code, quint16 port, FleetCounters& counters)
        : terminal_(terminal)
        , code_(code)
        , counters_(counters) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { onText(text); });
        QObject::connect(&socket_, &QWebSocket::disconnected, [this] {
            if (!closing_)
                counters_.problem("terminal " + std::to_string(terminal_) +
                                  ": socket closed: " + socket_.closeReason().toStdString());
        });
        socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    }
    ~Phone() { closing_ = true; }

    int terminal() const { return terminal_; }
    int sentCount() const { return static_cast<int>(orders_.size()); }
    const std::vector<OrderTimes>& orders() const { return orders_; }

    // Sends the next order.
    void sendOrder() {
        const int n = sentCount() + 1;
        orders_.push_back({});
        orders_.back().sent = Clock::now();
        socket_.sendTextMessage(protocol_.outgoingText(orderMessage(terminal_, n)));
    }

private:
    void onText(const QString& text) {
        const Clock::time_point now = Clock::now();
        const auto in = protocol_.incoming(text);
        if (!in)
            return counters_.problem("a message that failed its authentication");
        const QJsonObject& message = in->message;
        const QString type = message["type"].toString();
        if (type == "queued" || type == "acked") {
            OrderTimes* order = orderNamed(message["id"].toString());
            if (!order)
                return counters_.problem("an answer for an unknown order: " + text.toStdString());
            if (type == "queued" && order->queuedAnswers++ == 0)
                order->queued = now;
            if (type == "acked" && order->ackedAnswers++ == 0) {
                order->acked = now;
                ++counters_.acked;
            }
        } else if (type == "challenge") {
            protocol_.challenged(message);
            send(protocol_.pair(code_));
        } else if (type == "paired") {
            const auto secret = protocol_.paired(message);
            if (!secret)
                return counters_.problem("a pairing the server did not prove");
            send(protocol_.hello(terminal_, message["phone"].toString(), *secret));
        } else if (type == "welcome") {
            ++counters_.welcomed;
        } else if (type == "error") {
            counters_.problem("terminal " + std::to_string(terminal_) + ": " + text.toStdString());
        }
    }

    // The order an id "tT-N" of this phone names.
    OrderTimes* orderNamed(const QString& id) {
        bool ok = false;
        const int n = id.section('-', 1).toInt(&ok);
        if (!ok || n < 1 || n > sentCount() || id != orderId(terminal_, n))
            return nullptr;
        return &orders_[static_cast<std::size_t>(n - 1)];
    }

    void send(const QJsonObject& message) { socket_.sendTextMessage(protocol_.outgoing(message)); }

    int terminal_;
    QString code_;
    FleetCounters& counters_;
    test_support::PhoneProtocol protocol_;
    std::vector<OrderTimes> orders_;
    bool closing_ = false;
    QWebSocket socket_;
};

} // namespace

// The phones of one client thread. Everything but the constructor and the
// destructor runs on that thread, called through `onThread`.
class PhoneGroup {
public:
    PhoneGroup() {
        context_.moveToThread(&thread_);
        thread_.start();
    }
    ~PhoneGroup() {
        onThread([this] {
            ticker_.reset();
            phones_.clear();
        });
        thread_.quit();
        thread_.wait();
    }

    // Runs `call` on the group's thread and waits for it.
    template <typename Call> void onThread(Call call) {
        QMetaObject::invokeMethod(&context_, call, Qt::BlockingQueuedConnection);
    }

    // Phone `index` of the fleet (0-based) is terminal index + 1.
    void addPhone(int index, const QString& code, quint16 port, FleetCounters& counters) {
        onThread([&] {
            phones_.push_back(std::make_unique<Phone>(index + 1, code, port, counters));
            indexes_.push_back(index);
        });
    }

    void start(const LoadPlan& plan) {
        onThread([this, plan] {
            plan_ = plan;
            cpuAtStart_ = threadCpuSeconds();
            ticker_ = std::make_unique<QTimer>();
            ticker_->setTimerType(Qt::PreciseTimer);
            QObject::connect(ticker_.get(), &QTimer::timeout, [this] { tick(); });
            ticker_->start(1);
        });
    }

    double cpuSeconds() {
        double seconds = 0;
        onThread([&] { seconds = threadCpuSeconds() - cpuAtStart_; });
        return seconds;
    }
    Clock::duration worstLag() {
        Clock::duration lag{};
        onThread([&] { lag = worstLag_; });
        return lag;
    }
    void collect(std::vector<PhoneOrders>& into) {
        onThread([&] {
            for (const auto& phone : phones_)
                into.push_back({phone->terminal(), phone->orders()});
        });
    }

private:
    // Sends every order whose time has come.
    void tick() {
        const Clock::time_point now = Clock::now();
        bool allSent = true;
        for (std::size_t i = 0; i < phones_.size(); ++i) {
            Phone& phone = *phones_[i];
            while (phone.sentCount() < plan_.ordersEach) {
                const Clock::time_point due = plan_.due(indexes_[i], phone.sentCount() + 1);
                if (due > now)
                    break;
                worstLag_ = std::max(worstLag_, now - due);
                phone.sendOrder();
            }
            allSent = allSent && phone.sentCount() == plan_.ordersEach;
        }
        if (allSent)
            ticker_->stop();
    }

    QThread thread_;
    QObject context_; // lives on thread_: the target of onThread's calls
    std::vector<std::unique_ptr<Phone>> phones_;
    std::vector<int> indexes_;
    std::unique_ptr<QTimer> ticker_;
    LoadPlan plan_;
    double cpuAtStart_ = 0;
    Clock::duration worstLag_{};
};

PhoneFleet::PhoneFleet(quint16 port, const std::vector<QString>& codes, int threads)
    : counters_(std::make_unique<FleetCounters>()) {
    for (int t = 0; t < threads; ++t)
        groups_.push_back(std::make_unique<PhoneGroup>());
    for (std::size_t i = 0; i < codes.size(); ++i)
        groups_[i % groups_.size()]->addPhone(static_cast<int>(i), codes[i], port, *counters_);
}

PhoneFleet::~PhoneFleet() = default;

int PhoneFleet::welcomed() const {
    return counters_->welcomed;
}
int PhoneFleet::acked() const {
    return counters_->acked;
}
int PhoneFleet::problems() const {
    return counters_->problems;
}
std::string PhoneFleet::firstProblem() const {
    std::lock_guard lock(counters_->mutex);
    return counters_->firstProblem;
}

void PhoneFleet::start(const LoadPlan& plan) {
    for (const auto& group : groups_)
        group->start(plan);
}

double PhoneFleet::clientCpuSeconds() const {
    double seconds = 0;
    for (const auto& group : groups_)
        seconds += group->cpuSeconds();
    return seconds;
}

Clock::duration PhoneFleet::worstSendLag() const {
    Clock::duration lag{};
    for (const auto& group : groups_)
        lag = std::max(lag, group->worstLag());
    return lag;
}

std::vector<PhoneOrders> PhoneFleet::results() const {
    std::vector<PhoneOrders> all;
    for (const auto& group : groups_)
        group->collect(all);
    return all;
}

} // namespace web_bench
