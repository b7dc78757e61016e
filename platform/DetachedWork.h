#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

// Work started by DetachedWork and not yet ended, given up on or not, in this module (each shared
// library that links the platform helpers counts its own).
int detachedWorkRunning();

namespace detachedwork {
void count(int delta);
}

// One piece of work that cannot be interrupted (decoding a big picture) on a thread of its own,
// so that whoever waits for it can stop waiting at once: a stop or a quit never waits for a
// decode. The thread owns the work and what it captured; a result nobody waits for any more is
// dropped where the work ends. A process that ends while such work runs must leave without its
// static destructors (std::_Exit), which the work may still be using.
template <typename Result>
class DetachedWork {
public:
    // Starts |work|; when no thread can be made, it runs here and now. An exception from the
    // work counts as no result.
    static std::shared_ptr<DetachedWork> start(std::function<Result()> work) {
        std::shared_ptr<DetachedWork> job(new DetachedWork);
        detachedwork::count(1);
        auto run = [job, work = std::move(work)]() mutable {
            {
                // What the work holds goes before the count drops.
                auto taken = std::move(work);
                auto self = std::move(job);
                std::optional<Result> result;
                try {
                    result = taken();
                } catch (...) {
                }
                self->finish(std::move(result));
            }
            detachedwork::count(-1);
        };
        try {
            std::thread(run).detach();
        } catch (const std::system_error&) {
            run();
        }
        return job;
    }

    // The result once the work ended; nothing when it failed or was given up on.
    std::optional<Result> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return finished_ || givenUp_; });
        if (givenUp_)
            return std::nullopt;
        return std::move(result_);
    }

    // From any thread: wait() returns at once, now and from now on.
    void giveUp() {
        {
            std::lock_guard lock(mutex_);
            givenUp_ = true;
        }
        changed_.notify_all();
    }

private:
    DetachedWork() = default;

    void finish(std::optional<Result> result) {
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
            finished_ = true;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool givenUp_ = false;
    std::optional<Result> result_;
};
