// Channel URLs, what of them may be shown, and the digest a channel is sent.
#include <gtest/gtest.h>

#include "core/push/PushChannel.h"
#include "core/push/PushDigest.h"
#include "core/text/Gbk.h"

namespace tovi {
namespace {

struct UrlCase {
    const char* url;
    PushService service;
    const char* host;
    const char* token;
    const char* secret;
};

TEST(PushChannelUrls, EachSchemeIsReadIntoItsParts) {
    const UrlCase cases[] = {
        {"ntfy://ntfy.sh/alerts_1", PushService::Ntfy, "ntfy.sh", "", ""},
        {"ntfys://me:p%40ss@push.example.org:8443/board", PushService::Ntfy, "push.example.org:8443", "",
         "p@ss"},
        {"tgram://123456:ABC-def_9/-1001234", PushService::Telegram, "", "123456:ABC-def_9", ""},
        {"bark://DeviceKey123@bark.example.com", PushService::Bark, "bark.example.com", "DeviceKey123", ""},
        {"bark://DeviceKey123", PushService::Bark, "api.day.app", "DeviceKey123", ""},
        {"schan://SCT12345abc?daily=100", PushService::ServerChan, "", "SCT12345abc", ""},
        {"pushplus://0123456789abcdef", PushService::PushPlus, "", "0123456789abcdef", ""},
        {"wecombot://693a91f6-7xxx", PushService::WeCom, "", "693a91f6-7xxx", ""},
        {"dingtalk://tok123/SECabc123", PushService::DingTalk, "", "tok123", "SECabc123"},
        {"feishu://5e3d587e-d78e/nIMtb7r3", PushService::Feishu, "", "5e3d587e-d78e", "nIMtb7r3"},
        {"gotifys://gotify.example.net/sub/dir/AppToken1", PushService::Gotify, "gotify.example.net",
         "AppToken1", ""},
        {"mailtos://me%40qq.com:pw@smtp.qq.com?to=a@b.cn,c@d.cn", PushService::Mail, "smtp.qq.com", "", "pw"},
        {"json://hooks.example.com/in/tovi", PushService::Json, "hooks.example.com", "", ""},
        {"jsons://[::1]:8080/x?base=http://127.0.0.1:9", PushService::Json, "[::1]:8080", "", ""},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        Result<PushAddress> a = parsePushUrl(c.url);
        ASSERT_TRUE(a.ok()) << gbkToUtf8(a.error());
        EXPECT_EQ(a->service, c.service);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->token, c.token);
        EXPECT_EQ(
            a->service == PushService::Ntfy || a->service == PushService::Mail ? a->password : a->secret,
            c.secret);
    }
    Result<PushAddress> mail = parsePushUrl("mailtos://me%40qq.com:pw@smtp.qq.com?to=a@b.cn,c@d.cn");
    ASSERT_TRUE(mail.ok());
    EXPECT_EQ(mail->from, "me@qq.com");
    EXPECT_EQ(mail->to, (std::vector<std::string>{"a@b.cn", "c@d.cn"}));
    EXPECT_EQ(parsePushUrl("gotifys://g.example.net/sub/dir/T1")->path, "/sub/dir");
    EXPECT_EQ(parsePushUrl("tgram://1:A/-100")->chat, "-100");
}

TEST(PushChannelUrls, WhatCouldReachAHeaderOrAnotherHostIsRefusedWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "不能为空"},
        {"http://example.com/hook", "不认识"},
        {"ntfy://ntfy.sh/topic\r\nX-Evil: 1", "ASCII"},
        {"ntfy://ntfy.sh/主题", "ASCII"},
        {"ntfy://ntfy.sh/", "主题"},
        {"ntfy://ntfy.sh/a/b", "主题"},
        {"ntfy://bad_host!/t", "主机"},
        {"tgram://123:abc", "聊天 ID"},
        {"tgram://12%0A3:abc/5", "令牌"},
        {"dingtalk://tok/sec%0D%0AX", "签名密钥"},
        {"wecombot://key/extra", "“/”"},
        {"json://example.com/x?base=file:///etc/passwd", "base"},
        {"json://example.com/x?base=gopher://h", "base"},
        {"mailto://me:pw@smtp.example.com", "收件人"},
        {"mailto://me:pw@smtp.example.com?to=x@y.z&base=http://127.0.0.1:1", "smtp://"},
        {"mailto://me:pw@smtp.example.com?to=x%0D@y.z", "有误"},
        {"mailto://account:pw@smtp.example.com?to=x@y.z", "发件人"},
        {"ntfy://ntfy.sh/t?token=1", "不认识"},
        {"ntfy://ntfy.sh/t?to=a@b.c", "只有邮件"},
        {"schan://k?daily=0", "daily"},
        {"ntfy://ntfy.sh/t#frag", "#"},
    };
    for (const auto& [url, why] : cases) {
        SCOPED_TRACE(url);
        Result<PushAddress> a = parsePushUrl(url);
        ASSERT_FALSE(a.ok());
        EXPECT_NE(gbkToUtf8(a.error()).find(why), std::string::npos) << gbkToUtf8(a.error());
    }
}

TEST(PushChannelUrls, NoSecretIsShownInTheMaskedUrl) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"tgram://123456789:AAHsecretsecretsecret/-100123", {"AAHsecretsecretsecret", "123456789:AAH"}},
        {"dingtalk://0123456789abcdefTOKEN/SECsigningsecret42",
         {"0123456789abcdefTOKEN", "SECsigningsecret42"}},
        {"ntfys://user:hunter2hunter2@ntfy.example.org/topic", {"hunter2hunter2"}},
        {"ntfy://ntfy.sh/my-private-topic-name", {"my-private-topic-name"}},
        {"mailtos://me%40qq.com:p%40ssw0rdp%40ss@smtp.qq.com?to=a@b.cn",
         {"p%40ssw0rdp%40ss", "p@ssw0rdp@ss"}},
        {"gotify://g.example.net/AppTokenAppToken", {"AppTokenAppToken"}},
        {"wecombot://short", {"short"}},
        {"notascheme://secretsecret", {"secretsecret"}},
    };
    for (const auto& [url, secrets] : cases) {
        SCOPED_TRACE(url);
        const std::string shown = maskedPushUrl(url);
        for (const std::string& s : secrets) EXPECT_EQ(shown.find(s), std::string::npos) << gbkToUtf8(shown);
    }
    EXPECT_EQ(gbkToUtf8(maskedSecret("abcdefghijklmnop")), "abc…nop");
    EXPECT_EQ(gbkToUtf8(maskedPushUrl("wecombot://0123456789ABCDEF")), "wecombot://012…DEF");
}

PushEvent newArticles(std::int64_t id, int plan, const std::string& name, int total, int listed) {
    PushEvent e;
    e.id = id;
    e.planId = plan;
    e.planName = gbk(name);
    e.total = total;
    std::vector<PushArticle> articles;
    for (int i = 0; i < listed; ++i)
        articles.push_back({gbk("标题&amp;") + std::to_string(id) + "-" + std::to_string(i),
                            "http://x.cn/a?i=" + std::to_string(i) + "&amp;p=" + std::to_string(plan)});
    e.lines = pushArticleLines(articles);
    return e;
}

PushEvent health(std::int64_t id, int plan, const std::string& line) {
    PushEvent e;
    e.id = id;
    e.kind = PushEvent::Kind::Health;
    e.planId = plan;
    e.planName = gbk("板块");
    e.total = 3;
    e.lines = gbk(line);
    return e;
}

TEST(PushDigest, PlansAreGroupedWithTenTitlesAndTheRestCounted) {
    const std::vector<PushEvent> events = {newArticles(1, 3, "论坛", 12, 10),
                                           health(2, 4, "方案 4 连续 3 次失败：HTTP 500"),
                                           newArticles(3, 3, "论坛", 2, 2)};
    const PushMessage m = composeDigest(events, PushForm::Plain, 4000, "t");
    EXPECT_EQ(m.title, "Tovidesk：14 篇新文章");
    EXPECT_EQ(m.eventIds, (std::vector<std::int64_t>{1, 3, 2}));
    EXPECT_NE(m.text.find("【论坛】14 篇新文章\n标题&3-0\nhttp://x.cn/a?i=0&p=3\n"), std::string::npos)
        << m.text;
    EXPECT_NE(m.text.find("……另有 4 篇"), std::string::npos);
    EXPECT_EQ(m.text.find("标题&1-8"), std::string::npos);  // the newer event's titles come first
    EXPECT_NE(m.text.find("方案 4 连续 3 次失败：HTTP 500"), std::string::npos);
    EXPECT_EQ(m.click, "http://x.cn/a?i=0&p=3");

    const PushMessage html = composeDigest({newArticles(1, 3, "<b>", 1, 1)}, PushForm::Html, 4000, "t");
    EXPECT_NE(html.text.find("<b>&lt;b&gt;</b>"), std::string::npos) << html.text;
    EXPECT_NE(html.text.find("<a href=\"http://x.cn/a?i=0&amp;p=3\">标题&amp;1-0</a>"), std::string::npos)
        << html.text;
    const PushMessage md = composeDigest({newArticles(1, 3, "a_b", 1, 1)}, PushForm::Markdown, 4000, "t");
    EXPECT_NE(md.text.find("**a\\_b** 1 篇新文章\n\n- [标题&1-0](http://x.cn/a?i=0&p=3)"), std::string::npos)
        << md.text;
}

TEST(PushDigest, ADigestStaysWithinTheLimitAndLeavesWhatDoesNotFitForTheNextMessage) {
    std::vector<PushEvent> events;
    for (int i = 1; i <= 40; ++i) events.push_back(newArticles(i, i, "方案名", 10, 10));
    for (PushForm form : {PushForm::Plain, PushForm::Markdown, PushForm::Html, PushForm::Json}) {
        const PushMessage m = composeDigest(events, form, 2800, "t");
        EXPECT_LE(m.text.size(), 2800u);
        EXPECT_TRUE(isValidUtf8(m.text));
        EXPECT_GE(m.eventIds.size(), 1u);
        EXPECT_LT(m.eventIds.size(), 40u);
        EXPECT_EQ(m.eventIds.front(), 1);
    }
    // One group bigger than the limit: fewer titles, the rest counted, never a character cut.
    PushEvent huge = newArticles(1, 1, "方案", 10, 10);
    std::vector<PushArticle> long10;
    for (int i = 0; i < 10; ++i)
        long10.push_back({std::string(400, 'x') + gbk("汉字"), "http://h/" + std::to_string(i)});
    huge.lines = pushArticleLines(long10);
    const PushMessage m = composeDigest({huge}, PushForm::Plain, 900, "t");
    EXPECT_LE(m.text.size(), 900u);
    EXPECT_TRUE(isValidUtf8(m.text));
    EXPECT_NE(m.text.find("……另有"), std::string::npos);
    EXPECT_EQ(m.eventIds, std::vector<std::int64_t>{1});
    for (std::size_t cut : {1u, 2u, 5u, 7u}) EXPECT_TRUE(isValidUtf8(utf8Prefix("汉字汉字", cut)));
}

}  // namespace
}  // namespace tovi
