// The interface's own lists through the real program: several copies (one per
// window) on one data folder, each changing what it changes; a chat is never
// dropped because another window wrote its list after reading it.

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>

using namespace velsor;
using Json = nlohmann::json;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

class PageLists : public ::testing::Test {
protected:
    test::TempDir data, home;
    Env env{{"XDG_DATA_HOME", data.path()}, {"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt},
            {"HOME", home.path()}, {"GSETTINGS_BACKEND", "memory"}};

    std::unique_ptr<test::ServeInstance> start() {
        auto copy = std::make_unique<test::ServeInstance>(VELSOR_BINARY, std::vector<std::string>{}, env);
        EXPECT_TRUE(copy->started()) << copy->process().stderr_text();
        return copy;
    }
    static Json chat(const std::string& id, const std::string& text) {
        return {{"id", id}, {"title", text}, {"timestamp", 1}, {"messages", Json::array({{{"role", "user"}, {"content", text}}})}};
    }
    static std::vector<std::string> ids(const Json& list) {
        std::vector<std::string> out;
        for (const auto& record : list) out.push_back(record["id"]);
        return out;
    }
};

TEST_F(PageLists, TwoWindowsSavingChatsKeepBoth) {
    auto a = start(), b = start();
    // Both read the list at their start, before either saved.
    EXPECT_EQ(a->call("load_page_list", {{"name", "saved-chats"}}).json(), Json::array());
    EXPECT_EQ(b->call("load_page_list", {{"name", "saved-chats"}}).json(), Json::array());
    ASSERT_EQ(a->call("change_page_list", {{"name", "saved-chats"}, {"put", {chat("A", "from A")}}, {"remove", Json::array()}}).status, 200);
    auto after_b = b->call("change_page_list", {{"name", "saved-chats"}, {"put", {chat("B", "from B")}}, {"remove", Json::array()}});
    EXPECT_EQ(ids(after_b.json()), (std::vector<std::string>{"B", "A"}));
    // Deleting one chat in A leaves B's.
    a->call("change_page_list", {{"name", "saved-chats"}, {"put", Json::array()}, {"remove", {"A"}}});
    auto c = start();
    EXPECT_EQ(ids(c->call("load_page_list", {{"name", "saved-chats"}}).json()), (std::vector<std::string>{"B"}));

    // The recent folders the same way, newest first, five kept.
    for (const char* folder : {"/f1", "/f2", "/f3", "/f4", "/f5", "/f6", "/f2"}) {
        auto& copy = folder[2] % 2 ? a : b;
        copy->call("change_page_list", {{"name", "recent-folders"}, {"put", {{{"id", folder}}}}, {"remove", Json::array()}});
    }
    EXPECT_EQ(ids(c->call("load_page_list", {{"name", "recent-folders"}}).json()),
              (std::vector<std::string>{"/f2", "/f6", "/f5", "/f4", "/f3"}));
    struct stat st {};
    ASSERT_EQ(::stat((std::filesystem::path(data.path()) / "velsor" / "saved-chats.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PageLists, AChatOnShowOutlivesItsWindowAndIsNeverTakenFromAWindowStillOpen) {
    auto a = start(), b = start();
    EXPECT_EQ(a->call("adopt_open_chat").body, "null");
    a->call("change_page_list", {{"name", "open-chats"}, {"put", {chat("a", "A's chat")}}, {"remove", Json::array()}});
    b->call("change_page_list", {{"name", "open-chats"}, {"put", {chat("b", "B's chat")}}, {"remove", Json::array()}});

    // A new window while both are open finds nothing to take over.
    auto c = start();
    EXPECT_EQ(c->call("adopt_open_chat").body, "null");
    // A is killed: the next window shows A's chat; B's stays B's.
    a->process().terminate();
    a->process().wait(std::chrono::seconds(10));
    auto d = start();
    const Json adopted = d->call("adopt_open_chat").json();
    EXPECT_EQ(adopted.value("id", ""), "a");
    EXPECT_FALSE(adopted.contains("owner"));
    EXPECT_EQ(c->call("adopt_open_chat").body, "null") << "A's chat is D's now";

    // When two windows are gone, the newer chat is shown and the other one is saved.
    b->process().terminate();
    b->process().wait(std::chrono::seconds(10));
    d->process().terminate();
    d->process().wait(std::chrono::seconds(10));
    auto e = start();
    EXPECT_EQ(e->call("adopt_open_chat").json().value("id", ""), "a");
    EXPECT_EQ(ids(e->call("load_page_list", {{"name", "saved-chats"}}).json()), (std::vector<std::string>{"b"}));
    // A page loaded again takes back the chat its copy showed.
    EXPECT_EQ(e->call("adopt_open_chat").json().value("id", ""), "a");
}

TEST_F(PageLists, RefusesUnknownListsAndRecordsWithoutAnId) {
    auto a = start();
    a->call("change_page_list", {{"name", "saved-chats"}, {"put", {chat("A", "kept")}}, {"remove", Json::array()}});
    const std::pair<Json, std::string> refused[] = {
        {{{"name", "settings"}, {"put", Json::array()}, {"remove", Json::array()}}, "Unknown list: settings"},
        {{{"name", "saved-chats"}, {"put", {{{"title", "no id"}}}}, {"remove", Json::array()}},
         "Failed to save saved-chats: records with an id are put, ids are removed"},
        {{{"name", "saved-chats"}, {"put", Json::array()}, {"remove", {7}}},
         "Failed to save saved-chats: records with an id are put, ids are removed"},
    };
    for (const auto& [args, error] : refused) {
        auto reply = a->call("change_page_list", args);
        EXPECT_NE(reply.status, 200) << args;
        EXPECT_NE(reply.body.find(error), std::string::npos) << reply.body;
    }
    EXPECT_EQ(ids(a->call("load_page_list", {{"name", "saved-chats"}}).json()), (std::vector<std::string>{"A"}));
}

}  // namespace
