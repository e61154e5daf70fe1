// Every wait of Hubwire goes through a sleeper, so that tests and benchmarks
// run the protocols' prescribed waits without spending them.
#pragma once

namespace hubwire {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(unsigned milliseconds) = 0;
};

class ThreadSleeper : public Sleeper {
public:
    void sleepMs(unsigned milliseconds) override;
};

}  // namespace hubwire
