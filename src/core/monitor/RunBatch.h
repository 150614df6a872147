#pragma once
// The runs of a pass, stored together. Each plan is processed as its page comes (in queue
// order); the plans processed within a short window, up to a number of plans, share one write
// transaction, each inside a savepoint of its own: a pass that stores many plans pays the
// journal's syncs once per batch instead of once per plan, and a plan whose statements fail
// leaves the others' articles stored. Every plan's trace, outcome, alert and echoes come once
// its batch has committed, in queue order; until its turn a plan's trace lines wait.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/monitor/PlanRunner.h"

namespace tovi {

class PlanRunner::Batch {
public:
    struct Limits {
        std::chrono::milliseconds window{50};  // from the first plan waiting to be stored
        std::size_t plans = 32;
        // What the waiting plans hold grows with their matches (and each new article's
        // statement): a batch of long pages closes early.
        std::size_t matches = 4096;
    };
    // Called for each plan once its run is over, in queue order, on the batch's thread.
    using Finished = std::function<void(int planId, const PlanRunOutcome& outcome)>;

    Batch(PlanRunner& runner, std::stop_token stop, Finished finished, Limits limits);
    Batch(PlanRunner& runner, std::stop_token stop, Finished finished);
    ~Batch();  // finish()
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Runs the plan up to its store (its page from the pool when there is a ticket), and stores
    // the batch when it is full or its window is over.
    void run(long long planId, TransferPool* pool, const TransferPool::Ticket& ticket);
    // Until when the runs waiting to be stored may wait for more; nullopt when none waits.
    std::optional<std::chrono::steady_clock::time_point> storeBy() const;
    // Stores what waits in one commit and tells each run's end, in order.
    void store();
    // Stores what waits, then the bookkeeping of the runs that stored nothing (one commit).
    void finish();

private:
    struct Entry;
    void tellReady();
    void tell(Entry& entry, PlanRunOutcome outcome);
    std::unique_ptr<Entry> processed(int id, TransferPool* pool, const TransferPool::Ticket& ticket);

    PlanRunner& m_e;
    const std::stop_token m_stop;
    const Finished m_finished;
    const Limits m_limits;
    std::deque<std::unique_ptr<Entry>> m_entries;  // in queue order; the first one's trace is shown
    std::optional<std::chrono::steady_clock::time_point> m_opened;  // the first waiting to be stored
    std::size_t m_matches = 0;                                      // of the runs waiting to be stored
    DeferredWrites m_deferred;
    bool m_finishedAll = false;
};

}  // namespace tovi
