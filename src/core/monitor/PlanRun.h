#pragma once
// One plan run, stage by stage: start, fetch, decode and clean, match, store, echo. A stage
// either hands its result to the next or ends the run with the outcome the trace, the health
// and the fronts all take from here.
#include <optional>
#include <string>

#include "core/monitor/ArticleStore.h"
#include "core/monitor/Judge.h"
#include "core/monitor/Pipeline.h"
#include "core/monitor/PlanRunner.h"
#include "core/store/LoggedSql.h"
#include "core/store/StatusSink.h"
#include "core/text/Gbk.h"

namespace tovi {

// Marks a plan as running for the guard's lifetime; a second run of the same plan waits for
// the first (or for a stop request), unless told not to wait. The mark goes whichever way the
// run ends.
class PlanRunner::RunningGuard {
public:
    RunningGuard(PlanRunner& e, int planId, std::stop_token stop, bool wait = true) : m_e(e), m_id(planId) {
        std::unique_lock lock(e.m_runningMutex);
        if (e.m_running.count(planId)) {
            if (!wait) return;
            e.m_sql.sink().append(gbk("\r\n方案") + std::to_string(planId) +
                                  gbk(" 正在被另一个任务提取，等它结束后再提取"));
            if (!e.m_runningChanged.wait(lock, stop, [&] { return e.m_running.count(planId) == 0; })) return;
        }
        e.m_running.insert(planId);
        m_held = true;
    }
    ~RunningGuard() {
        if (!m_held) return;
        {
            std::lock_guard lock(m_e.m_runningMutex);
            m_e.m_running.erase(m_id);
        }
        m_e.m_runningChanged.notify_all();
    }
    bool held() const { return m_held; }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

private:
    PlanRunner& m_e;
    int m_id;
    bool m_held = false;
};

class PlanRunner::Run {
public:
    using Ending = std::optional<PlanRunOutcome>;  // set: the run ends here, so

    // `trace` takes the run's status lines. With `defers`, what a run that stored nothing
    // learnt waits in `deferred` for the pass's one commit.
    Run(PlanRunner& runner, int planId, std::stop_token stop, StatusSink& trace, bool defers);

    // The stages before the store: start, fetch, decode and clean, match. Set when the run ended
    // there; else its matches wait to be stored.
    Ending process(TransferPool* pool, const TransferPool::Ticket& ticket);
    const std::vector<Match>& matches() const { return m_page.matches; }
    // What the store is asked, once process() left the matches waiting (the judging happens
    // inside the store's transaction; what the request reads beforehand is read by then).
    StoreRequest takeStoreRequest() { return std::move(m_request); }
    // After the store's transaction (committed or not): its lines, the plan's state as this
    // program holds it, the alert, the echoes.
    PlanRunOutcome stored(StoreReport report);
    const CancelCheck& cancel() const { return m_cancel; }
    int planId() const { return m_planId; }

    // The plan's health when the run wrote it with its articles.
    std::optional<PlanHealthUpdate> writtenHealth;
    // With `defers`: what the run learnt without storing, once its transaction committed.
    std::vector<Statement> deferred;

private:
    using Kind = PlanRunOutcome::Kind;

    Ending start();
    Ending fetch(TransferPool* pool, const TransferPool::Ticket& ticket);
    void decodeAndClean();
    Ending match();
    Ending matchRegion(std::string_view region, MatchResult& into);
    PlanRunOutcome echo();
    StoreRequest storeRequest();

    PlanRunOutcome finish(Kind kind, std::string reason = {});
    PlanRunOutcome overBudget();
    std::vector<Statement> alongside(Transaction& t, const StoreReport& stored,
                                     const PageVisits::VisitStatement& visit);

    PlanRunner& m_e;
    StatusSink& m_sink;
    const int m_planId;
    const std::string m_idText;
    const std::stop_token m_stop;
    const CancelCheck m_cancel;
    const bool m_defers;

    PlanRow m_plan;  // a copy: a tree rebuild may refill the table while this run works
    JudgeMode m_mode = JudgeMode::TimeDescending;
    std::optional<Expression> m_expression;
    std::string m_cookie;
    FetchResult m_fetched;
    bool m_nothingCame = false, m_httpError = false;
    bool m_rendered = false;  // the page came from the browser (its markup is UTF-8)
    std::string m_failure;    // why a page that gave no list failed: the site's own answer first
    std::string m_source;
    JudgeRules m_rules;
    MatchResult m_page;
    StoreRequest m_request;
    StoreReport m_report;
};

}  // namespace tovi
