// The floor that the one-way benchmarks measure against: a bounded queue of tasks served
// by one thread, the least a hand-off to another thread costs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One worker thread runs the tasks in push order; lock_ guards the deque and both flags, and the
// worker releases it only while a task runs.
class BoundedQueue {
public:
    explicit BoundedQueue(size_t limit) : limit_(limit) {}
    bool push(std::function<void()> f) {
        std::lock_guard<std::mutex> g(lock_);
        // A task being run has already left the deque, so with a limit of 2 two tasks can wait
        // while a third runs.
        if (queue_.size() >= limit_) return false;
        queue_.push_back(std::move(f));
        changed_.notify_one();
        return true;
    }
    void drain() {
        std::unique_lock<std::mutex> g(lock_);
        // busy_ covers the task that was popped, so an empty queue alone would not mean that the
        // work is done.
        idle_.wait(g, [&] { return queue_.empty() && !busy_; });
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
    std::condition_variable changed_, idle_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false, stop_ = false;
    std::thread worker_{[this] {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            changed_.wait(g, [&] { return stop_ || !queue_.empty(); });
            // Only stop_ with nothing queued ends the loop, so tasks queued before destruction
            // still run.
            if (queue_.empty()) return;
            std::function<void()> f = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            g.unlock();
            f();
            f = nullptr;
            g.lock();
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
    }};
};
