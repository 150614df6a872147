#include "core/monitor/RunBatch.h"

#include <mutex>
#include <string>
#include <vector>

#include "core/monitor/PlanRun.h"

namespace tovi {
namespace {

// A run's trace: written through while its run is the first in line, else held until then.
class HeldTrace final : public StatusSink {
public:
    HeldTrace(StatusSink& to, bool shown) : m_to(to), m_shown(shown) {}
    void append(std::string_view text) override {
        std::lock_guard g(m_mutex);
        if (m_shown)
            m_to.append(text);
        else
            m_held += text;
    }
    void replaceAll(std::string_view text) override { m_to.replaceAll(text); }
    void show() {
        std::lock_guard g(m_mutex);
        if (m_shown) return;
        if (!m_held.empty()) m_to.append(m_held);
        std::string().swap(m_held);
        m_shown = true;
    }

private:
    StatusSink& m_to;
    std::mutex m_mutex;
    bool m_shown;
    std::string m_held;
};

}  // namespace

struct PlanRunner::Batch::Entry {
    Entry(StatusSink& to, bool shown, int planId) : trace(to, shown), id(planId) {}
    HeldTrace trace;
    const int id;
    std::unique_ptr<RunningGuard> guard;  // the plan is this batch's until its end is told
    std::unique_ptr<Run> run;
    std::optional<PlanRunOutcome> ended;  // set: the run ended before its store
    StoreReport report;
};

PlanRunner::Batch::Batch(PlanRunner& runner, std::stop_token stop, Finished finished, Limits limits)
    : m_e(runner), m_stop(stop), m_finished(std::move(finished)), m_limits(limits) {}

PlanRunner::Batch::Batch(PlanRunner& runner, std::stop_token stop, Finished finished)
    : Batch(runner, stop, std::move(finished), Limits{}) {}

PlanRunner::Batch::~Batch() { finish(); }

std::optional<std::chrono::steady_clock::time_point> PlanRunner::Batch::storeBy() const {
    if (!m_opened) return std::nullopt;
    return *m_opened + m_limits.window;
}

void PlanRunner::Batch::run(long long planId, TransferPool* pool, const TransferPool::Ticket& ticket) {
    if (!PlanTable::isValidId(planId)) {
        const std::string line = planIdOutOfRangeLine(std::to_string(planId));
        auto entry = std::make_unique<Entry>(m_e.m_sql.sink(), m_entries.empty(), static_cast<int>(planId));
        entry->trace.append(line);
        entry->ended = PlanRunOutcome::of(PlanRunOutcome::Kind::NotRunnable, line);
        m_entries.push_back(std::move(entry));
    } else {
        const int id = static_cast<int>(planId);
        // A page the browser builds takes seconds: what waits is not held up by it.
        if (!(pool && ticket) && m_e.m_table.renders(id)) store();
        m_entries.push_back(processed(id, pool, ticket));
    }
    tellReady();
    if (m_opened && (m_entries.size() >= m_limits.plans || m_matches >= m_limits.matches ||
                     std::chrono::steady_clock::now() >= *storeBy()))
        store();
}

std::unique_ptr<PlanRunner::Batch::Entry> PlanRunner::Batch::processed(int id, TransferPool* pool,
                                                                       const TransferPool::Ticket& ticket) {
    // Another run has the plan (another pass, or this batch itself): waiting for it while this
    // batch holds plans of its own could wait for ever, so what waits is stored first.
    auto guard = std::make_unique<RunningGuard>(m_e, id, m_stop, /*wait=*/false);
    if (!guard->held()) {
        store();
        guard = std::make_unique<RunningGuard>(m_e, id, m_stop);
    }
    auto entry = std::make_unique<Entry>(m_e.m_sql.sink(), m_entries.empty(), id);
    if (!guard->held()) {
        entry->ended = PlanRunOutcome{};  // stopped while waiting
        return entry;
    }
    entry->guard = std::move(guard);
    entry->run = std::make_unique<Run>(m_e, id, m_stop, entry->trace, /*defers=*/true);
    if (Run::Ending end = entry->run->process(pool, ticket))
        entry->ended = m_e.concluded(*entry->run, std::move(*end), &m_deferred, entry->trace, m_stop);
    else {
        if (!m_opened) m_opened = std::chrono::steady_clock::now();
        m_matches += entry->run->matches().size();
    }
    return entry;
}

void PlanRunner::Batch::tell(Entry& entry, PlanRunOutcome outcome) {
    if (m_finished) m_finished(entry.id, outcome);
}

// The runs at the head of the line that ended before their store are over: told at once.
void PlanRunner::Batch::tellReady() {
    while (!m_entries.empty() && m_entries.front()->ended) {
        std::unique_ptr<Entry> entry = std::move(m_entries.front());
        m_entries.pop_front();
        entry->trace.show();
        tell(*entry, std::move(*entry->ended));
    }
    if (!m_entries.empty()) m_entries.front()->trace.show();
}

void PlanRunner::Batch::store() {
    std::vector<Entry*> storing;
    for (auto& entry : m_entries)
        if (!entry->ended) storing.push_back(entry.get());
    if (!storing.empty()) {
        const Result<> committed = m_e.m_sql.database().writeTransaction(
            [&](Transaction& t) {
                for (Entry* entry : storing) {
                    entry->report =
                        storeNewArticles(t, entry->run->matches(), entry->run->takeStoreRequest());
                    // The engine gave the whole transaction up (a full disk): nothing of it stands.
                    if (!t.active()) return false;
                }
                return true;
            },
            storing.front()->run->cancel());
        // Not committed: no plan of the batch stored anything, whatever its own part said.
        if (!committed)
            for (Entry* entry : storing)
                if (entry->report.transaction) {
                    entry->report.transaction = Error{committed.error()};
                    entry->report.planUpdated = false;
                }
    }
    std::deque<std::unique_ptr<Entry>> entries;
    entries.swap(m_entries);
    m_opened.reset();
    m_matches = 0;
    for (auto& entry : entries) {
        entry->trace.show();
        if (entry->ended) {
            tell(*entry, std::move(*entry->ended));
        } else {
            PlanRunOutcome outcome = entry->run->stored(std::move(entry->report));
            tell(*entry, m_e.concluded(*entry->run, std::move(outcome), &m_deferred, entry->trace, m_stop));
        }
        entry.reset();  // the plan is free for other runs, its matches let go
    }
}

void PlanRunner::Batch::finish() {
    if (m_finishedAll) return;
    m_finishedAll = true;
    store();
    m_e.writeDeferred(m_deferred, m_stop);
}

}  // namespace tovi
