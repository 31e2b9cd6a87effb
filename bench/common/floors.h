// The floors that the one-way benchmarks are measured against, and how every one-way
// figure is reported.
//
//   HandOff       one call at a time to one worker thread, the way the transport hands
//                 one-way calls over: the producer waits until the worker has taken the
//                 previous call, so no run of calls piles up to be served in a batch
//   BoundedQueue  the queue of a passthrough wrapper: at most `limit` tasks waiting, and a
//                 push while that many wait is refused and dropped (the wrappers' rule)
//   Throughput    calls accepted and refused, over the time until every accepted call
//                 has run; reported as accepted calls per second ("accepted/s"), with the
//                 refusals apart and the ratio to a floor's rate ("of_<floor>")
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class HandOff {
public:
    // Waits until the worker has taken the previous call, then hands `f` over. Both sides
    // wait by spinning a little, then yielding, never by sleeping: the floor is the
    // hand-over, not a thread's wake-up.
    void push(std::function<void()> f) {
        for (int spins = 0; full_.load(std::memory_order_acquire); ++spins)
            if (spins >= kSpins) std::this_thread::yield();
        slot_ = std::move(f);
        full_.store(true, std::memory_order_release);
    }
    ~HandOff() {
        stop_.store(true, std::memory_order_release);
        worker_.join();
    }

private:
    static constexpr int kSpins = 200;
    std::function<void()> slot_;
    std::atomic<bool> full_{false}, stop_{false};
    std::thread worker_{[this] {
        for (;;) {
            for (int spins = 0; !full_.load(std::memory_order_acquire); ++spins) {
                if (stop_.load(std::memory_order_acquire)) return;
                if (spins >= kSpins) std::this_thread::yield();
            }
            std::function<void()> f = std::move(slot_);
            full_.store(false, std::memory_order_release);
            f();
        }
    }};
};

class BoundedQueue {
public:
    explicit BoundedQueue(size_t limit) : limit_(limit) {}
    // False, and `f` dropped, while `limit` tasks wait.
    bool push(std::function<void()> f) {
        std::lock_guard<std::mutex> g(lock_);
        if (queue_.size() >= limit_) return false;
        queue_.push_back(std::move(f));
        changed_.notify_one();
        return true;
    }
    ~BoundedQueue() {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
            changed_.notify_all();
        }
        worker_.join();
    }

private:
    size_t limit_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool stop_ = false;
    std::thread worker_{[this] {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            changed_.wait(g, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::function<void()> f = std::move(queue_.front());
            queue_.pop_front();
            g.unlock();
            f();
            f = nullptr;
            g.lock();
        }
    }};
};

// The calls of one benchmark run: started at construction; done() waits until `ran`
// reaches the accepted count, stops the clock and reports.
class Throughput {
public:
    typedef std::chrono::steady_clock Clock;

    void count(bool wasAccepted) { ++(wasAccepted ? accepted_ : refused_); }
    int64_t accepted() const { return accepted_; }

    // Accepted calls per second, once every accepted call has run (`ran` counts them).
    double done(const std::atomic<int64_t>& ran, int64_t ranBefore = 0) {
        while (ran.load(std::memory_order_acquire) - ranBefore < accepted_) std::this_thread::yield();
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return seconds > 0 ? double(accepted_) / seconds : 0;
    }

    // The figure: accepted calls per second, the refusals (when the run can refuse) and
    // the ratio to each named floor's rate that is known. (The framework's own time per
    // iteration ends before the accepted calls have run, so it is no figure here.)
    void report(benchmark::State& state, double perSecond, bool canRefuse,
                std::initializer_list<std::pair<const char*, double>> floors = {}) const {
        state.counters["accepted/s"] = perSecond;
        if (canRefuse) state.counters["refused"] = double(refused_);
        for (const auto& f : floors)
            if (f.second > 0) state.counters[std::string("of_") + f.first] = perSecond / f.second;
    }

private:
    Clock::time_point start_ = Clock::now();
    int64_t accepted_ = 0, refused_ = 0;
};

// The two one-way floors for a payload copied into every task: the accepted calls per
// second, reported as the run's figure.
template <typename Payload>
double handOffFloor(benchmark::State& state, const Payload& payload) {
    std::atomic<int64_t> ran{0};
    HandOff handOff;
    Throughput calls;
    for (auto _ : state) {
        Payload copy = payload;
        handOff.push([copy, &ran] { ran.fetch_add(sizeof(copy) > 0, std::memory_order_release); });
        calls.count(true);
    }
    const double perSecond = calls.done(ran);
    calls.report(state, perSecond, false);
    return perSecond;
}

template <typename Payload>
double queueFloor(benchmark::State& state, const Payload& payload, size_t limit = 3000) {
    std::atomic<int64_t> ran{0};
    BoundedQueue queue(limit);
    Throughput calls;
    for (auto _ : state) {
        Payload copy = payload;
        calls.count(queue.push([copy, &ran] { ran.fetch_add(sizeof(copy) > 0, std::memory_order_release); }));
    }
    const double perSecond = calls.done(ran);
    calls.report(state, perSecond, true);
    return perSecond;
}
