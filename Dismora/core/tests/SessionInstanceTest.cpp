// A start's road to the session's name when another process holds it: one
// that answers keeps the session, one that has ended or is ending gives the
// name up as soon as the bus lets go of it, within the start's bound. The
// holder is a second connection of this program on a bus of its own; whether
// its "process" has ended is the test's to say.
#include "Dismora/core/SessionInstance.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/SessionBus.h"
#include "util/Clock.h"

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kBoundMs = 20000;

TEST(SessionInstanceTest, AStartClaimsTheNameOnceItsHolderHasGoneWithinTheBound)
{
    enum class Holder {
        Answers,  // serves Raise
        Quits,    // holds the name, has stopped answering, ends at the release
        Ended,    // its process is gone; the bus has not noticed yet
    };
    struct Case {
        const char* name;
        Holder holder;
        int releaseAtSleep;  // the bus lets go of the name at this sleep; 0: never
        SessionInstance::Start expected;
        bool raised;
        bool toldToWait;
    };
    const Case cases[] = {
        {"a holder that answers keeps the session", Holder::Answers, 0, SessionInstance::Start::HandedOver, true,
         false},
        {"a quitting holder is waited for", Holder::Quits, 5, SessionInstance::Start::Owner, false, true},
        {"an ended holder's name is claimed again until the bus lets go", Holder::Ended, 3,
         SessionInstance::Start::Owner, false, false},
        {"a name the bus never lets go ends the start at the bound", Holder::Ended, 0, SessionInstance::Start::Held,
         false, false},
    };
    ensureQtApp();
    dmrtest::SessionBus bus;
    ASSERT_TRUE(bus.start());
    const uint self = static_cast<uint>(::getpid());
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++row;
        const QString holderName = QStringLiteral("holder-%1").arg(row);
        const QString startName = QStringLiteral("start-%1").arg(row);
        std::optional<QDBusConnection> holderBus = QDBusConnection::connectToBus(bus.address(), holderName);
        const QDBusConnection startBus = QDBusConnection::connectToBus(bus.address(), startName);
        int raised = 0;
        auto holder = std::make_unique<SessionInstance>(*holderBus);
        holder->setRaiseHandler([&raised] { ++raised; });
        ASSERT_EQ(holder->claim(), SessionInstance::Claim::Owner);
        if (c.holder != Holder::Answers)
            holder->leave();

        std::atomic<bool> holderEnded{c.holder == Holder::Ended};
        std::atomic<bool> releaseAsked{false};
        std::atomic<bool> released{false};
        auto clock = std::make_shared<dmr::ManualClock>();
        int sleeps = 0;
        clock->onSleep([&](dmr::Clock::Duration) {
            if (++sleeps != c.releaseAtSleep)
                return;
            // The main thread serves the bus; it lets the holder go.
            releaseAsked = true;
            while (!released)
                std::this_thread::yield();
        });
        dmr::ScopedClock scoped(clock);
        const auto began = clock->now();

        SessionInstance starting(startBus, nullptr, [&](uint pid) {
            return pid == self ? holderEnded.load() : SessionInstance::processEnded(pid);
        });
        int told = 0;
        QString silence;
        auto result = std::async(std::launch::async, [&] {
            return starting.start(kBoundMs, [&told](const QString&) { ++told; }, &silence);
        });
        const bool done = spinUntil(
            [&] {
                if (releaseAsked && !released) {
                    holder.reset();
                    holderBus.reset();
                    QDBusConnection::disconnectFromBus(holderName);
                    spinUntil([&] {
                        return !startBus.interface()->isServiceRegistered(QLatin1String(SessionInstance::kService));
                    });
                    holderEnded = true;
                    released = true;
                }
                return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            },
            30000);
        ASSERT_TRUE(done);
        EXPECT_EQ(result.get(), c.expected);
        EXPECT_EQ(raised, c.raised ? 1 : 0);
        EXPECT_EQ(told, c.toldToWait ? 1 : 0);
        EXPECT_EQ(silence.isEmpty(), !c.toldToWait) << silence.toStdString();
        const auto waited = clock->now() - began;
        if (c.expected == SessionInstance::Start::Held) {
            EXPECT_GE(waited, std::chrono::milliseconds(kBoundMs));
            EXPECT_LE(waited, std::chrono::milliseconds(kBoundMs + 100));
        } else {
            EXPECT_LT(waited, std::chrono::milliseconds(kBoundMs));
        }
        holder.reset();
        holderBus.reset();
        QDBusConnection::disconnectFromBus(holderName);
        QDBusConnection::disconnectFromBus(startName);
    }
    EXPECT_EQ(row, 4);
}

}  // namespace
