// Plans stored together: a pass pays few commits, a plan whose statements fail or a full disk
// never costs another plan its articles nor stores one twice, and what each plan says comes
// whole and in queue order.
#include <gtest/gtest.h>

#include <fstream>

#include "core/monitor/RunBatch.h"
#include "core/text/Gbk.h"
#include "support/CommitCount.h"
#include "support/EngineFixture.h"

namespace tovi {
namespace {

using namespace std::chrono_literals;
using Kind = PlanRunOutcome::Kind;
using test::commitsOf;

class GroupCommit : public test::EngineFixture {
protected:
    // Plans each with a page of its own listing `articles` articles (titles long by `padding`).
    std::vector<int> addPlans(int count, int articles, std::size_t padding = 0) {
        std::vector<int> ids;
        for (int k = 0; k < count; ++k) {
            const std::string path = "/p" + std::to_string(planPages++) + ".html";
            std::vector<std::pair<int, std::string>> items;
            for (int a = articles; a >= 1; --a)
                items.emplace_back(a, "第" + std::to_string(a) + "篇" + std::string(padding, 'x'));
            setPage(path, listPage(items, false));
            test::PlanRowValues plan;
            plan.url = server.url(path);
            ids.push_back(addPlan(plan));
        }
        return ids;
    }
    int countOf(int planId) {
        return std::stoi(db.run(Statement("select count(*) from info where planid=?", {planId})).rows[0][0]);
    }
    // One batch over the plans that waits for all of them (no window), fetching each page
    // itself; the ends as told.
    std::vector<std::pair<int, PlanRunOutcome>> batchOf(const std::vector<int>& ids) {
        std::vector<std::pair<int, PlanRunOutcome>> told;
        PlanRunner::Batch batch(monitoring->planRunner(), {},
                                [&](int id, const PlanRunOutcome& o) { told.emplace_back(id, o); }, {1h, 64});
        for (int id : ids) batch.run(id, nullptr, {});
        EXPECT_EQ(told.size(), 0u) << "nothing is told before its commit";
        batch.finish();
        return told;
    }
    int planPages = 0;
};

TEST_F(GroupCommit, APassOfManyStoringPlansCommitsFewTimesAndTellsEachPlanWholeInQueueOrder) {
    const std::vector<int> queue = addPlans(50, 3);
    const std::uint32_t before = commitsOf(dir / "tovi.sdb");
    const auto t0 = std::chrono::steady_clock::now();
    monitoring->engine().startOneShot(queue, RunMode::RunAll);
    ASSERT_TRUE(monitoring->engine().waitAll(60s));
    RecordProperty("pass_ms", static_cast<int>((std::chrono::steady_clock::now() - t0) / 1ms));
    const std::uint32_t commits = commitsOf(dir / "tovi.sdb") - before;
    RecordProperty("commits", static_cast<int>(commits));
    EXPECT_LE(commits, queue.size() / 4) << "one commit per batch of plans, not per plan";
    EXPECT_EQ(articleCount(), 150);

    const auto told = listener.plans();
    ASSERT_EQ(told.size(), queue.size());
    for (std::size_t i = 0; i < queue.size(); ++i) {
        EXPECT_EQ(told[i].first, queue[i]);
        EXPECT_EQ(told[i].second.kind, Kind::Stored);
        EXPECT_EQ(told[i].second.stored, 3);
    }
    // Each plan's lines from its start to its end, with no other plan's in between.
    const std::string trace = sink.utf8();
    std::size_t at = 0;
    for (int id : queue) {
        SCOPED_TRACE(id);
        const std::size_t start = trace.find("开始提取 方案" + std::to_string(id) + " ", at);
        ASSERT_NE(start, std::string::npos);
        const std::size_t end = trace.find("任务" + std::to_string(id) + "已结束", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_GT(trace.find("开始提取", start + 1), end);
        EXPECT_NE(trace.substr(start, end - start).find("取到 3 篇新文章"), std::string::npos);
        at = end;
    }
}

TEST_F(GroupCommit, APlanWhoseStatementFailsLeavesTheOtherPlansArticlesStored) {
    const std::vector<int> ids = addPlans(3, 4);
    ASSERT_TRUE(db.runScript("CREATE TRIGGER refuse BEFORE INSERT ON info WHEN new.planid=" +
                             std::to_string(ids[1]) + " BEGIN SELECT RAISE(ABORT, 'refused here'); END")
                    .ok);
    auto told = batchOf(ids);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].second.kind, Kind::Stored);
    EXPECT_EQ(told[1].second.kind, Kind::StoreFailed);
    EXPECT_EQ(told[1].second.reason, "refused here");
    EXPECT_EQ(told[2].second.kind, Kind::Stored);
    EXPECT_EQ(countOf(ids[0]), 4);
    EXPECT_EQ(countOf(ids[1]), 0);
    EXPECT_EQ(countOf(ids[2]), 4);
    EXPECT_NE(sink.utf8().find("保存失败（refused here），本次的文章都未保存，下次提取时重试！"),
              std::string::npos);
    // Nothing of the failed plan was marked as seen: the next batch stores its articles, and
    // only those.
    ASSERT_TRUE(db.runScript("DROP TRIGGER refuse").ok);
    told = batchOf(ids);
    EXPECT_EQ(told[1].second.stored, 4);
    EXPECT_EQ(told[0].second.stored + told[2].second.stored, 0);
    EXPECT_EQ(articleCount(), 12);
}

TEST_F(GroupCommit, AFullDiskLosesNoArticleAndStoresNoneTwice) {
    // The middle plan's articles cannot fit; the file may grow a few pages only.
    std::vector<int> ids = addPlans(1, 3);
    for (int id : addPlans(1, 300, 400)) ids.push_back(id);
    for (int id : addPlans(1, 3)) ids.push_back(id);
    const std::string pages = db.run("PRAGMA page_count").rows[0][0];
    ASSERT_TRUE(db.runScript("PRAGMA max_page_count=" + std::to_string(std::stoi(pages) + 6)).ok);
    const auto told = batchOf(ids);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[1].second.kind, Kind::StoreFailed);
    EXPECT_NE(told[1].second.reason.find("full"), std::string::npos) << told[1].second.reason;
    // What each plan was told is what the file holds: all of its articles, or none.
    for (const auto& [id, outcome] : told) {
        SCOPED_TRACE(id);
        EXPECT_EQ(countOf(id), outcome.kind == Kind::Stored ? outcome.stored : 0);
    }
    EXPECT_EQ(db.run("PRAGMA integrity_check").rows[0][0], "ok");
    // Room again: the next batch stores what was not stored, and nothing twice.
    ASSERT_TRUE(db.runScript("PRAGMA max_page_count=1073741823").ok);
    batchOf(ids);
    EXPECT_EQ(countOf(ids[0]), 3);
    EXPECT_EQ(countOf(ids[1]), 300);
    EXPECT_EQ(countOf(ids[2]), 3);
    EXPECT_EQ(db.run("select count(*) from (select distinct planid, title, url from info)").rows[0][0],
              "306");
}

// Plans with long lists hold their matches until the commit: a batch closes once they hold
// enough, whatever its window and plan count.
TEST_F(GroupCommit, ABatchOfLongListsIsStoredOnceItsMatchesAddUp) {
    const std::vector<int> ids = addPlans(6, 20);
    const std::uint32_t before = commitsOf(dir / "tovi.sdb");
    std::vector<std::pair<int, PlanRunOutcome>> told;
    {
        PlanRunner::Batch batch(monitoring->planRunner(), {},
                                [&](int id, const PlanRunOutcome& o) { told.emplace_back(id, o); },
                                {1h, 64, 50});
        for (std::size_t i = 0; i < ids.size(); ++i) {
            batch.run(ids[i], nullptr, {});
            EXPECT_EQ(told.size(), i < 2 ? 0u : i < 5 ? 3u : 6u) << "stored once three plans hold 60 matches";
        }
    }
    EXPECT_EQ(commitsOf(dir / "tovi.sdb") - before, 2u);
    ASSERT_EQ(told.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(told[i].first, ids[i]);
        EXPECT_EQ(told[i].second.stored, 20);
    }
}

}  // namespace
}  // namespace tovi
