// The keyring vault: the Secret Service of the desktop session, through
// libsecret. Every call is bounded, so a keyring that never answers (or an
// unlock prompt nobody sees) holds a save for at most a minute, and a session
// without a default collection, as on headless machines, refuses at once
// instead of asking to create one.

#include "secrets/secret_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace velsor::secrets {
namespace {

constexpr auto kCallBound = std::chrono::seconds(60);

const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.velsor.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"url", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// All keyring work runs on one private main context, one call at a time, so
// libsecret's replies never depend on which thread (or lane) asked.
struct KeyringContext {
    std::mutex lock;
    GMainContext* context = g_main_context_new();
};

KeyringContext& keyring_context() {
    static KeyringContext* shared = new KeyringContext();  // lives for the whole run
    return *shared;
}

struct Attributes {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    Attributes(std::string_view kind, const std::string* url) {
        g_hash_table_insert(table, g_strdup("kind"), g_strndup(kind.data(), kind.size()));
        if (url) g_hash_table_insert(table, g_strdup("url"), g_strdup(url->c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
};

// Starts one asynchronous call and runs the private context until it answers
// or the bound passes (then the call is cancelled and its answer awaited).
template <typename Start>
GAsyncResult* run_bounded(Start start, bool& timed_out) {
    GAsyncResult* result = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    GMainContext* context = keyring_context().context;
    start(cancellable, +[](GObject*, GAsyncResult* r, gpointer into) {
        *static_cast<GAsyncResult**>(into) = G_ASYNC_RESULT(g_object_ref(r));
    }, &result);
    auto deadline = std::chrono::steady_clock::now() + kCallBound;
    while (!result) {
        if (std::chrono::steady_clock::now() >= deadline && !g_cancellable_is_cancelled(cancellable)) {
            timed_out = true;
            g_cancellable_cancel(cancellable);
        }
        // Wake at least every 100 ms to look at the clock.
        GSource* tick = g_timeout_source_new(100);
        g_source_set_callback(tick, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    g_object_unref(cancellable);
    return result;
}

std::string failure(const char* what, GError* error, bool timed_out) {
    std::string text = timed_out ? fmt::format("The keyring did not answer within {} s", kCallBound.count())
                                 : fmt::format("The keyring refused to {}: {}", what, error ? error->message : "no reason given");
    if (error) g_error_free(error);
    return text;
}

class KeyringVault final : public Vault {
public:
    Result<std::optional<std::string>> lookup(const SecretId& id) override {
        VELSOR_TRY(responsive());
        std::lock_guard guard(keyring_context().lock);
        Scope scope;
        Attributes attributes(id.kind, &id.item);
        bool timed_out = false;
        GAsyncResult* result = run_bounded(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                secret_password_lookupv(schema(), attributes.table, c, cb, data);
            },
            timed_out);
        m_unresponsive |= timed_out;
        GError* error = nullptr;
        gchar* value = secret_password_lookup_finish(result, &error);
        g_object_unref(result);
        if (error || timed_out) return fail(failure("look a secret up", error, timed_out));
        if (!value) return std::optional<std::string>();
        std::string out(value);
        secret_password_free(value);
        return std::optional<std::string>(std::move(out));
    }

    Result<std::vector<SecretId>> list(std::string_view kind) override {
        VELSOR_TRY(responsive());
        std::lock_guard guard(keyring_context().lock);
        Scope scope;
        Attributes attributes(kind, nullptr);
        bool timed_out = false;
        GAsyncResult* result = run_bounded(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                secret_password_searchv(schema(), attributes.table, SECRET_SEARCH_ALL, c, cb, data);
            },
            timed_out);
        m_unresponsive |= timed_out;
        GError* error = nullptr;
        GList* items = secret_password_search_finish(result, &error);
        g_object_unref(result);
        if (error || timed_out) {
            g_list_free_full(items, g_object_unref);
            return fail(failure("list secrets", error, timed_out));
        }
        std::vector<SecretId> ids;
        for (GList* it = items; it; it = it->next) {
            GHashTable* found = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
            auto* url = static_cast<const char*>(g_hash_table_lookup(found, "url"));
            ids.push_back({std::string(kind), url ? url : ""});
            g_hash_table_unref(found);
        }
        g_list_free_full(items, g_object_unref);
        return ids;
    }

    Status apply(std::span<const Change> changes) override {
        VELSOR_TRY(responsive());
        std::lock_guard guard(keyring_context().lock);
        Scope scope;
        bool stores = std::ranges::any_of(changes, [](const Change& c) { return c.value.has_value(); });
        if (stores) VELSOR_TRY(check_default_collection());
        for (const Change& change : changes) {
            if (change.value) {
                VELSOR_TRY(store(change.id, *change.value));
            } else {
                VELSOR_TRY(clear(change.id));
            }
        }
        return {};
    }

private:
    // A keyring that let one call run out its bound is not asked again by this
    // vault, so that one save waits for it once, not once per secret.
    Status responsive() const {
        if (m_unresponsive) return fail(fmt::format("The keyring did not answer within {} s", kCallBound.count()));
        return {};
    }
    bool m_unresponsive = false;

    struct Scope {
        Scope() { g_main_context_push_thread_default(keyring_context().context); }
        ~Scope() { g_main_context_pop_thread_default(keyring_context().context); }
    };

    // Storing into a session without a default collection would ask the
    // user to create one, a prompt that nobody sees on a headless machine.
    Status check_default_collection() {
        bool timed_out = false;
        GAsyncResult* result = run_bounded(
            [](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                secret_service_get(SECRET_SERVICE_NONE, c, cb, data);
            },
            timed_out);
        m_unresponsive |= timed_out;
        GError* error = nullptr;
        SecretService* service = secret_service_get_finish(result, &error);
        g_object_unref(result);
        if (!service) return fail(failure("connect", error, timed_out));
        timed_out = false;
        result = run_bounded(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, cb, data);
            },
            timed_out);
        m_unresponsive |= timed_out;
        SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
        g_object_unref(result);
        g_object_unref(service);
        if (error || timed_out) return fail(failure("open its default collection", error, timed_out));
        if (!collection) return fail("The keyring has no default collection");
        g_object_unref(collection);
        return {};
    }

    Status store(const SecretId& id, const std::string& value) {
        Attributes attributes(id.kind, &id.item);
        std::string label = id.item.empty() ? fmt::format("Velsor {}", id.kind) : fmt::format("Velsor {} {}", id.kind, id.item);
        bool timed_out = false;
        GAsyncResult* result = run_bounded(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                secret_password_storev(schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       value.c_str(), c, cb, data);
            },
            timed_out);
        m_unresponsive |= timed_out;
        GError* error = nullptr;
        gboolean ok = secret_password_store_finish(result, &error);
        g_object_unref(result);
        if (!ok || error || timed_out) return fail(failure("store a secret", error, timed_out));
        return {};
    }

    Status clear(const SecretId& id) {
        Attributes attributes(id.kind, &id.item);
        bool timed_out = false;
        GAsyncResult* result = run_bounded(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
                secret_password_clearv(schema(), attributes.table, c, cb, data);
            },
            timed_out);
        m_unresponsive |= timed_out;
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);  // false without error: there was nothing to remove
        g_object_unref(result);
        if (error || timed_out) return fail(failure("remove a secret", error, timed_out));
        return {};
    }
};

}  // namespace

std::unique_ptr<Vault> make_keyring_vault() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return nullptr;
    return std::make_unique<KeyringVault>();
}

}  // namespace velsor::secrets
