// A Get and a Set VCP Feature through ITalvane against the virtual monitor
// with zero bus latency. A manual clock only adds up the waits the protocol
// prescribes, so the measured time is what the engine (with the device
// library and the virtual bus) spends beyond them. Goal: under 1 % of the
// prescribed waits.
#include <Corbisel/Corbisel.h>
#include <Talvane/ITalvane.h>

#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "util/Clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The engine's waits pass on a manual clock: the benchmark measures the
// engine's own work and reports the waits the protocol prescribes beside it.
const std::shared_ptr<dmr::ManualClock> g_clock = std::make_shared<dmr::ManualClock>();

// One virtual world, one display manager and one engine for the program.
class Bench {
public:
    static Bench& Instance() {
        static Bench bench;
        return bench;
    }
    ITalvane* Engine() const { return m_engine; }
    bool Ready() const { return m_ready; }

private:
    Bench() {
        ::setenv("DISMORA_BACKEND", "sim", 1);
        std::string error;
        m_world = dmrsim::World::fromFile(std::string(DMR_SOURCE_DIR) + "/sim/worlds/default.json", &error);
        if (!m_world) {
            std::fprintf(stderr, "talvane_bench: %s\n", error.c_str());
            return;
        }
        dmrsim::installInProcess(m_world);
        dmr::setClock(g_clock);
        void* object = nullptr;
        if (QueryInterface(Corbisel::kDisplayManagerId, &object) != 0) {
            return;
        }
        m_manager = static_cast<Corbisel::IDisplayManager*>(object);
        CTalvane* engine = nullptr;
        if (m_manager->Initialize(1, false) != 0 || CTalvane::GetInstance(&engine) != 0) {
            return;
        }
        m_engine = engine;
        m_ready = m_engine->Initialize() == 0;
    }
    ~Bench() {
        if (m_engine != nullptr) {
            m_engine->UnInitialize();
            CTalvane::ReleaseInstance();
        }
        if (m_manager != nullptr) {
            m_manager->UnInitialize();
            m_manager->Release();
        }
        dmrsim::installInProcess(nullptr);
    }

    std::shared_ptr<dmrsim::World> m_world;
    Corbisel::IDisplayManager* m_manager = nullptr;
    ITalvane* m_engine = nullptr;
    bool m_ready = false;
};

template <class TExchange>
void Measure(benchmark::State& state, TExchange exchange) {
    Bench& bench = Bench::Instance();
    if (!bench.Ready()) {
        state.SkipWithError("the engine did not start on the virtual monitor");
        return;
    }
    const dmr::Clock::Duration sleptBefore = g_clock->slept();
    std::uint16_t value = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (exchange(*bench.Engine(), value++) != 0) {
            state.SkipWithError("exchange failed");
            return;
        }
    }
    const double engineUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const double exchanges = static_cast<double>(state.iterations());
    const double waitUs = std::chrono::duration<double, std::micro>(g_clock->slept() - sleptBefore).count();
    state.counters["engine_us"] = engineUs / exchanges;
    state.counters["prescribed_wait_us"] = waitUs / exchanges;
    state.counters["engine_per_wait_pct"] = waitUs > 0 ? 100.0 * engineUs / waitUs : 0.0;
}

void BM_GetVcpFeature(benchmark::State& state) {
    Measure(state, [](ITalvane& engine, std::uint16_t) {
        std::uint16_t current = 0;
        std::uint16_t maximum = 0;
        const std::uint32_t result = engine.GetProperty(0x10, &current, &maximum);
        benchmark::DoNotOptimize(current);
        return result;
    });
}

void BM_SetVcpFeature(benchmark::State& state) {
    Measure(state, [](ITalvane& engine, std::uint16_t value) {
        return engine.SetProperty(0x10, static_cast<std::uint16_t>(value % 101));
    });
}

BENCHMARK(BM_GetVcpFeature);
BENCHMARK(BM_SetVcpFeature);

}  // namespace
