/*
 * Checks whether a plan can run or be saved, builds the request a pool may fetch ahead, and drives
 * one plan's run to its end. runPlan marks the plan running with a RunningGuard and lets Run
 * handle the stages before the store. When process() leaves matches waiting, runPlan stores them
 * itself and hands the result to stored(). concluded then adds the plan's name and health. With a
 * DeferredWrites, it queues the health statement, any change push and the run's deferred
 * statements for writeDeferred's single commit; otherwise recordPlanHealth writes them at once.
 */
#include "core/monitor/PlanRunner.h"

#include "core/monitor/Pipeline.h"
#include "core/monitor/PlanRun.h"
#include "core/net/HttpRequest.h"
#include "core/net/Url.h"
#include "core/plans/PlanHealth.h"
#include "core/plans/PlanOptions.h"
#include "core/plans/PlanTable.h"
#include "core/push/PushStore.h"
#include "core/store/LoggedSql.h"
#include "core/store/StatusSink.h"
#include "core/text/Gbk.h"
#include "core/text/TextOps.h"
#include "core/text/TextToInt.h"

namespace tovi {

// The mutex and condition variable are local and the predicate is never true, so only the timeout
// or the stop token ends the wait. The extra stop check tells the two apart: true only when the
// full time passed with no stop.
bool pauseFor(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

// The checks run in a fixed order and the first failure is the reason given: URL, then line
// breaks, then an empty expression, then group indexes.
Result<> checkPlanRunnable(const PlanRow& plan, const Expression& expression) {
    if (Result<> allowed = checkWebUrl(plan[kRuleUrl]); !allowed) return allowed;
    if (hasLineBreak(plan[kRuleUrl]) || hasLineBreak(plan[kRuleCookie]) || hasLineBreak(plan[kRuleUa]))
        return Error{gbk("监控网址、COOKIE 或 模拟浏览 中有换行符")};
    if (plan[kRuleRegular].empty()) return Error{gbk("正则匹配规则为空")};
    // An expression that failed to compile passes here with its group checks skipped;
    // checkPlanSavable and the run report it instead.
    if (!expression.ok()) return {};  // reported after the fetch, as an expression error
    const std::int64_t groups = expression.groupCount();
    // Valid indexes run from 0 to groupCount: with 2 groups, -1 and 3 fail while 0, 1 and 2 pass.
    auto outside = [&](std::int64_t k) { return k < 0 || k > groups; };
    const std::int64_t titleGroup = textToInt(plan[kRuleTindex]);
    if (outside(titleGroup))
        return Error{gbk("标题索引 ") + std::to_string(titleGroup) + gbk(" 不是正则的分组（共 ") +
                     std::to_string(groups) + gbk(" 组）")};
    const std::int64_t idGroup = textToInt(plan[kRuleUindex]);
    // The id group only matters when the plan compares article ids; in other judge modes any value
    // is accepted.
    if (judgeModeFromText(plan[kRuleType]) == JudgeMode::CompareArticleId && outside(idGroup))
        return Error{gbk("文章id索引 ") + std::to_string(idGroup) + gbk(" 不是正则的分组（共 ") +
                     std::to_string(groups) + gbk(" 组）")};
    return {};
}

Result<> checkPlanSavable(const PlanRow& plan) {
    const Expression expression = Expression::compile(plan[kRuleRegular]);
    if (Result<> runnable = checkPlanRunnable(plan, expression); !runnable) return runnable;
    // Runs after the runnable check, so a plan with an empty expression reports it as empty rather
    // than as a compile error.
    if (!expression.ok()) return Error{gbk("正则匹配规则有误：") + expression.error()};
    return {};
}

PlanRunner::PlanRunner(LoggedSql& sql, PlanTable& table, AlertNotifier& alerts, const Clock& clock,
                       FetchLimits limits)
    : m_sql(sql),
      m_table(table),
      m_alerts(alerts),
      m_clock(clock),
      m_limits(limits),
      m_visits(sql.database()) {}

std::optional<PlanRunner::PreparedFetch> PlanRunner::requestFor(int planId, const PlanRow& plan) {
    // The plan's own header text, with the questions about the last visit's page.
    const std::string headers =
        "User-Agent: " + plan[kRuleUa] + m_visits.conditionalHeaders(planId, PageVisits::fingerprint(plan));
    Result<CurlGet> request = monitorRequest(plan[kRuleUrl], plan[kRuleCookie], headers, m_limits);
    // A URL that monitorRequest refuses gives no prefetch, just like a plan that cannot run.
    if (!request) return std::nullopt;
    // A login (the plan's own cookie, or a user and password in its URL; never what the site
    // set itself) goes only where the certificate shows the site is the one it claims to be.
    const bool login = !m_table.ownCookie(planId).empty() || !splitUrl(plan[kRuleUrl]).userInfo.empty();
    request->verifyTls = verifiesCertificate(login, acceptsOwnCertificate(m_sql.database(), planId));
    return PreparedFetch{std::move(*request), urlHost(plan[kRuleUrl], false)};
}

std::optional<PlanRunner::PreparedFetch> PlanRunner::prepareFetch(int planId) {
    auto plan = m_table.row(planId);
    // No prefetch for a missing row or while the site's requested wait still runs.
    if (!plan || m_visits.waitLeft(planId)) return std::nullopt;
    if (!checkPlanRunnable(*plan, Expression::compile((*plan)[kRuleRegular]))) return std::nullopt;
    // Runnable plans whose page the browser builds are also skipped, so a pool never fetches them
    // itself.
    if (m_table.renders(planId)) return std::nullopt;  // loaded by the browser when it runs
    return requestFor(planId, *plan);
}

PlanRunOutcome PlanRunner::runPlan(long long planId, std::stop_token stop, TransferPool* pool,
                                   const TransferPool::Ticket& ticket) {
    // The id is checked before the cast to int, so an out-of-range value is reported rather than
    // truncated.
    if (!PlanTable::isValidId(planId)) {
        m_sql.sink().append(planIdOutOfRangeLine(std::to_string(planId)));
        return PlanRunOutcome::of(PlanRunOutcome::Kind::NotRunnable,
                                  planIdOutOfRangeLine(std::to_string(planId)));
    }
    const int id = static_cast<int>(planId);
    RunningGuard running(*this, id, stop);
    // Not held only when a stop came while waiting for another run of the plan; the default
    // outcome is returned and nothing is written.
    if (!running.held()) return {};
    Run run(*this, id, stop, m_sql.sink(), /*defers=*/false);
    Run::Ending end = run.process(pool, ticket);
    if (!end)
        end = run.stored(storeNewArticles(m_sql.database(), run.matches(), run.takeStoreRequest(), run.cancel()));
    return concluded(run, std::move(*end), nullptr, m_sql.sink(), stop);
}

PlanRunOutcome PlanRunner::concluded(Run& run, PlanRunOutcome outcome, DeferredWrites* deferred,
                                     StatusSink& trace, std::stop_token stop) {
    const int id = run.planId();
    outcome.planName = (*m_table.row(id))[kRuleName];
    using Kind = PlanRunOutcome::Kind;
    // A stopped run writes no health, and its deferred statements are not queued either.
    if (outcome.kind == Kind::Stopped) return outcome;  // the database is left alone
    std::optional<PlanHealthUpdate> health = run.writtenHealth;
    // A plan that just broke or recovered is announced by the statement that records it.
    const std::int64_t now = std::time(nullptr);
    // In a batch, the health is computed without being written: its statement, with any change
    // push before it, waits for the pass's commit.
    if (!health && deferred) {
        health = nextPlanHealth(m_sql.database(), id, outcome, longTimestamp(m_clock));
        if (health) {
            if (auto push = healthChangePush(id, outcome.planName, *health, now))
                deferred->statements.push_back(std::move(*push));
            deferred->statements.push_back(health->write);
        }
    }
    // Health that was already written (by the run, or queued just above) is only reported here.
    // Otherwise recordPlanHealth writes it now, with the change push in the same write.
    if (health) {
        reportHealthChange(trace, id, *health);
        outcome.healthWritten = true;
        outcome.failures = health->after.failures;
        outcome.lastSuccess = health->after.lastSuccess;
    } else if (auto record = recordPlanHealth(
                   m_sql.database(), trace, id, outcome, longTimestamp(m_clock),
                   [&stop] { return stop.stop_requested(); },
                   [&](const PlanHealthUpdate& u) {
                       std::vector<Statement> also;
                       if (auto push = healthChangePush(id, outcome.planName, u, now))
                           also.push_back(std::move(*push));
                       return also;
                   })) {
        outcome.failures = record->failures;
        outcome.lastSuccess = record->lastSuccess;
    }
    // The run's own deferred statements follow its health statements in the pass's queue.
    if (deferred)
        for (Statement& s : run.deferred) deferred->statements.push_back(std::move(s));
    return outcome;
}

void PlanRunner::writeDeferred(DeferredWrites& deferred, std::stop_token stop) {
    // An empty queue opens no transaction.
    if (deferred.statements.empty()) return;
    m_sql.database().runTransaction(deferred.statements, [&stop] { return stop.stop_requested(); });
    // Cleared whether or not the transaction committed, so nothing is carried over to the next
    // pass.
    deferred.statements.clear();
}

}  // namespace tovi
