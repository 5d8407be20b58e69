// The HTTP layer against the scripted loopback fake.

#include "util/http/http_client.hpp"

#include "support/chat_fake.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <netinet/in.h>

using namespace velsor::http;
using velsor::test::ChatFake;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class Http : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.started()); }
    Request get(const std::string& path) {
        Request r;
        r.url = fake.url() + path;
        r.limits.total = 20s;
        return r;
    }
    static std::string header_of(const json& request, const std::string& name) {
        for (const auto& h : request["headers"]) {
            if (h[0] == name) return h[1];
        }
        return "<none>";
    }
    ChatFake fake;
};

TEST_F(Http, PostSendsBodyAndHeadersAsGivenAndHandsTheHeadOverBeforeTheBody) {
    fake.script({{"status", 201}, {"headers", {{"X-Reply", "yes"}}},
                 {"pieces", {{{"data", "one,"}}, {{"data", "two"}, {"delay_ms", 150}}}}});
    Request r = get("/v1/chat/completions");
    r.method = Method::Post;
    r.body = R"({"a":1})";
    r.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}};
    std::vector<std::string> events;
    auto head = stream(r, {.on_head = [&](const ResponseHead& h) {
                               events.push_back("head " + std::to_string(h.status) + " " +
                                                std::string(h.header("x-reply").value_or("?")));
                               return true;
                           },
                           .on_body = [&](std::string_view piece) {
                               events.push_back("body " + std::string(piece));
                               return true;
                           }});
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, 201);
    EXPECT_EQ(events, (std::vector<std::string>{"head 201 yes", "body one,", "body two"}));

    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], "/v1/chat/completions");
    EXPECT_EQ(seen[0]["body"], R"({"a":1})");
    EXPECT_EQ(header_of(seen[0], "Authorization"), "Bearer k");
    EXPECT_EQ(header_of(seen[0], "Content-Type"), "application/json");
    EXPECT_EQ(header_of(seen[0], "Expect"), "<none>");
}

TEST_F(Http, AnEmptyValueSendsNoSuchHeaderNotEvenLibcurlsOwn) {
    fake.script(json::array({{{"status", 200}}, {{"status", 200}}}));
    ASSERT_TRUE(fetch(get("/plain")));
    Request r = get("/bare");
    r.headers = {{"Accept", ""}, {"X-Empty", ""}};
    ASSERT_TRUE(fetch(r));
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(header_of(seen[0], "Accept"), "*/*");
    EXPECT_EQ(header_of(seen[1], "Accept"), "<none>");
    EXPECT_EQ(header_of(seen[1], "X-Empty"), "<none>");
}

TEST_F(Http, AHeadThatIsEnoughEndsTheExchangeWithoutWaitingForTheBody) {
    fake.script({{"status", 200}, {"headers", {{"Content-Length", "100"}}}, {"body", "x"}, {"end", "hang"}});
    Request r = get("/");
    auto started = Clock::now();
    auto head = stream(r, {.on_head = [](const ResponseHead&) { return false; }, .on_body = nullptr});
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_LT(Clock::now() - started, 5s);
}

TEST_F(Http, AnAnswerSplitInsideItsHeadIsReadWhole) {
    fake.script({{"head", ""},
                 {"pieces",
                  {{{"data", "HTTP/1.1 200 OK\r\nX-Spl"}},
                   {{"data", "it: yes\r\nContent-Length: 5\r\n\r"}, {"delay_ms", 100}},
                   {{"data", "\nhe"}, {"delay_ms", 100}},
                   {{"data", "llo"}, {"delay_ms", 100}}}}});
    auto got = fetch(get("/"));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->head.header("X-Split"), "yes");
    EXPECT_EQ(got->body, "hello");
}

// An interim "102 Processing" head every 200 ms, `count` times, then `rest` (raw).
json interim_heads(int count, const std::string& rest) {
    json pieces = json::array();
    for (int i = 0; i < count; ++i) pieces.push_back({{"data", "HTTP/1.1 102 Processing\r\n\r\n"}, {"delay_ms", 200}});
    if (!rest.empty()) pieces.push_back({{"data", rest}, {"delay_ms", 200}});
    return {{"head", ""}, {"pieces", pieces}, {"end", "hang"}};
}

// Interim heads are no answer: they neither meet the first-byte bound nor
// hold the request past it; the answer after them is read as usual.
TEST_F(Http, InterimHeadsDoNotHoldARequestPastItsFirstByteBound) {
    fake.script(interim_heads(40, ""));
    Request endless = get("/");
    endless.limits = {.first_byte = 1500ms, .idle = 60s};
    auto started = Clock::now();
    auto refused = fetch(endless);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Timeout);
    EXPECT_EQ(refused.error().message, "No response within 1500 ms");
    EXPECT_LT(Clock::now() - started, 5s);

    fake.script(interim_heads(3, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    Request answered = get("/");
    answered.limits = {.first_byte = 3s, .idle = 60s};
    auto got = fetch(answered);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->head.status, 200);
    EXPECT_EQ(got->body, "ok");
}

struct BoundCase {
    const char* name;
    json reply;
    Limits limits;
    ErrorKind kind;
};

TEST_F(Http, EveryBoundEndsASilentOrOversizedAnswer) {
    const BoundCase cases[] = {
        {"never answers, first-byte bound", {{"action", "never"}}, {.first_byte = 1500ms}, ErrorKind::Timeout},
        {"never answers, total bound", {{"action", "never"}}, {.total = 1500ms}, ErrorKind::Timeout},
        {"stops mid-body, idle bound",
         {{"headers", {{"Content-Length", "50"}}}, {"body", "part"}, {"end", "hang"}},
         {.idle = 1500ms},
         ErrorKind::Timeout},
        {"body over the cap", {{"body", std::string(5000, 'x')}}, {.max_body = 4096}, ErrorKind::BodyTooLarge},
        // 64 GiB without an end, with no bound asked for: the default one ends it.
        {"endless body, default cap",
         {{"length", false}, {"pieces", {{{"data", std::string(65536, 'x')}, {"repeat", 1 << 20}}}}},
         {},
         ErrorKind::BodyTooLarge},
        {"reset before answering", {{"action", "reset"}}, {}, ErrorKind::Transfer},
    };
    for (const auto& c : cases) {
        fake.script(c.reply);
        Request r = get("/");
        r.limits = c.limits;
        auto started = Clock::now();
        auto result = fetch(r);
        auto took = Clock::now() - started;
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().message;
        if (c.kind == ErrorKind::BodyTooLarge)
            EXPECT_EQ(result.error().message, body_limit_text(c.limits.max_body)) << c.name;
        EXPECT_LT(took, 5s) << c.name;
    }
}

TEST_F(Http, CancellingEndsAWaitWithinASecondOrSo) {
    fake.script({{"action", "never"}});
    std::atomic<bool> cancel = false;
    Request r = get("/");
    r.limits = {};
    r.cancelled = [&] { return cancel.load(); };
    std::thread canceller([&] {
        std::this_thread::sleep_for(500ms);
        cancel = true;
    });
    auto started = Clock::now();
    auto result = fetch(r);
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Cancelled);
    EXPECT_LT(Clock::now() - started, 3s);
}

TEST_F(Http, UnsendableRequestsFailBeforeAnythingIsSent) {
    Request empty;
    EXPECT_EQ(fetch(empty).error().kind, ErrorKind::InvalidRequest);
    Request ftp = get("/");
    ftp.url = "ftp://127.0.0.1/";
    EXPECT_EQ(fetch(ftp).error().kind, ErrorKind::InvalidRequest);
    Request injected = get("/");
    injected.headers = {{"X-Subscription-Token", "key\r\nX-Evil: 1"}};
    EXPECT_EQ(fetch(injected).error().kind, ErrorKind::InvalidRequest);
    EXPECT_TRUE(fake.requests().empty());

    Request closed;
    closed.url = "http://127.0.0.1:" + std::to_string(velsor::test::closed_port()) + "/";
    EXPECT_EQ(fetch(closed).error().kind, ErrorKind::Connect);
}

TEST_F(Http, RedirectsAreFollowedOnlyAsTheRequestAllows) {
    auto redirect = [&](int status, const std::string& to) {
        return json{{"status", status}, {"headers", {{"Location", to}}}, {"body", "moved"}};
    };
    // A POST is never followed, whatever the policy.
    fake.script(redirect(307, "/elsewhere"));
    Request post = get("/v1/chat/completions");
    post.method = Method::Post;
    post.redirects = Redirects::Any;
    auto not_followed = fetch(post);
    ASSERT_TRUE(not_followed);
    EXPECT_EQ(not_followed->head.status, 307);
    EXPECT_EQ(fake.requests().size(), 1u);

    // Same host over https only: a plain-http target is refused.
    fake.reset();
    fake.script(redirect(302, "/next"));
    Request keyed = get("/search");
    keyed.redirects = Redirects::SameHostHttps;
    auto refused = fetch(keyed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::RedirectRefused);
    EXPECT_EQ(fake.requests().size(), 1u);

    fake.reset();
    fake.script({redirect(301, "/next"), {{"body", "arrived"}}});
    Request open = get("/first");
    open.redirects = Redirects::Any;
    auto followed = fetch(open);
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->head.status, 200);
    EXPECT_EQ(followed->body, "arrived");
    EXPECT_EQ(fake.requests()[1]["path"], "/next");
}

TEST_F(Http, TheAddressCheckJudgesTheRealPeerAndBypassesProxies) {
    ::setenv("http_proxy", fake.url().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    fake.script({{"body", "via proxy"}});
    Request proxied;
    proxied.url = "http://service.invalid/page";
    proxied.limits.total = 10s;
    auto through = fetch(proxied);
    ASSERT_TRUE(through) << through.error().message;
    EXPECT_EQ(through->body, "via proxy");
    EXPECT_EQ(fake.requests()[0]["path"], "http://service.invalid/page");

    Request guarded = get("/page");
    std::vector<uint32_t> judged;
    guarded.allow_address = [&](const sockaddr* address, socklen_t) {
        if (address->sa_family == AF_INET) {
            judged.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
        }
        return false;
    };
    auto refused = fetch(guarded);
    ::unsetenv("http_proxy");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::AddressRefused);
    EXPECT_EQ(judged, std::vector<uint32_t>{INADDR_LOOPBACK});
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(HttpTls, AServerWhoseCertificateIsNotTrustedIsRefused) {
    velsor::test::TempDir dir;
    const std::string key = dir.path() + "/key.pem", cert = dir.path() + "/cert.pem";
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key +
                       " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    int port = velsor::test::closed_port();
    velsor::test::ChildProcess server("/usr/bin/openssl",
                                      {"s_server", "-quiet", "-www", "-accept", std::to_string(port), "-cert", cert,
                                       "-key", key},
                                      {});
    Request r;
    r.url = "https://127.0.0.1:" + std::to_string(port) + "/";
    r.limits.total = 10s;
    auto result = fetch(r);
    for (auto until = Clock::now() + 10s; !result && result.error().kind == ErrorKind::Connect && Clock::now() < until;
         result = fetch(r)) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(result) << "a self-signed certificate was accepted";
    EXPECT_EQ(result.error().kind, ErrorKind::Tls) << result.error().message;
}

TEST(ReasonPhrase, RegisteredCodesHaveTheirPhraseOthersNone) {
    const std::pair<long, const char*> cases[] = {
        {200, "200 OK"},
        {401, "401 Unauthorized"},
        {404, "404 Not Found"},
        {429, "429 Too Many Requests"},
        {418, "418 <unknown status code>"},
        {599, "599 <unknown status code>"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text);
}

}  // namespace
