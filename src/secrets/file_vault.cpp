// The file vault: sealed values in one JSON file, the key in another.

#include "secrets/secret_store.hpp"

#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"
#include "util/os_error.hpp"
#include "util/set_aside.hpp"
#include "util/store_lock.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velsor::secrets {
namespace {

using Json = nlohmann::json;

constexpr size_t kKeyBytes = 32;
// 12 bytes is the nonce length OpenSSL assumes for GCM, which is why neither seal() nor
// open_sealed() sets one.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// One mutex for all FileVault objects in the process, whatever their places. lookup(), list() and
// apply() take it first and the StoreLock second; the private methods take neither and rely on the
// caller, because locking this mutex twice on one thread would deadlock.
std::mutex& file_lock() {
    static std::mutex lock;
    return lock;
}

std::string base64(std::string_view bytes) {
    // Every started group of 3 bytes becomes 4 characters: a 12-byte nonce gives 4 * (14 / 3) =
    // 16. EVP_EncodeBlock also writes a terminating zero, which falls on the string's own
    // terminator and is not counted in n.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> unbase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(3 * text.size() / 4, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes. Eight characters ending in "==" give n
    // = 6, of which 4 are real; without the cut the sealed data would grow and its tag would be
    // looked for in the wrong place.
    size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

// The associated data binds a sealed value to its name: a value moved to
// another entry in the file no longer opens.
std::string entry_name(const SecretId& id) { return Json::array({id.kind, id.item}).dump(); }

// Both fields hold raw bytes; base64 is used just in the file.
struct Sealed {
    std::string nonce;
    std::string data;  // ciphertext followed by the tag
};

// Frees the context on each way out of seal() and open_sealed(). The pointer is null when
// allocation fails, so both test it before the first cipher call.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Encrypts with AES-256-GCM under a fresh random nonce per call, since repeating a nonce with the
// same key breaks GCM. The key must be kKeyBytes long: OpenSSL gets a bare pointer and reads that
// many bytes unchecked.
Result<Sealed> seal(const std::string& key, const SecretId& id, std::string_view value) {
    Sealed out;
    out.nonce.resize(kNonceBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.nonce.data()), kNonceBytes) != 1) {
        return fail("No random numbers to seal a secret with");
    }
    std::string aad = entry_name(id);
    CipherContext c;
    auto* k = reinterpret_cast<const unsigned char*>(key.data());
    auto* iv = reinterpret_cast<const unsigned char*>(out.nonce.data());
    // GCM ciphertext is as long as the value, so a 20-byte value needs 36 bytes, with the tag at
    // offset 20.
    out.data.resize(value.size() + kTagBytes);
    auto* dst = reinterpret_cast<unsigned char*>(out.data.data());
    int n = 0, tail = 0;
    // The order is fixed: key and nonce, then the associated data (null output), then the value,
    // then the final step, and the tag last because it exists only after that. The second update
    // overwrites n, so dst + n is the end of the ciphertext and not of the name.
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, k, iv) == 1 &&
              EVP_EncryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_EncryptUpdate(c.ctx, dst, &n, reinterpret_cast<const unsigned char*>(value.data()),
                                static_cast<int>(value.size())) == 1 &&
              EVP_EncryptFinal_ex(c.ctx, dst + n, &tail) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, dst + value.size()) == 1;
    if (!ok) return fail("Could not seal a secret");
    return out;
}

Result<std::string> open_sealed(const std::string& key, const SecretId& id, const Sealed& sealed) {
    // The size check also keeps the subtraction below from wrapping around. Data of exactly
    // kTagBytes is valid and opens to an empty value.
    if (sealed.nonce.size() != kNonceBytes || sealed.data.size() < kTagBytes) return fail("damaged entry");
    std::string aad = entry_name(id);
    size_t length = sealed.data.size() - kTagBytes;
    std::string out(length, '\0');
    std::string tag = sealed.data.substr(length);
    CipherContext c;
    int n = 0, tail = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    // The tag is checked in EVP_DecryptFinal_ex. Until that succeeds the decrypted bytes are
    // unverified, so they must not leave this function. A wrong key, a changed name and an altered
    // byte all end in the same error.
    bool ok = c.ctx &&
              EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(sealed.nonce.data())) == 1 &&
              EVP_DecryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(c.ctx, dst, &n, reinterpret_cast<const unsigned char*>(sealed.data.data()),
                                static_cast<int>(length)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, dst + n, &tail) == 1;
    if (!ok) return fail("entry does not open with the secret key");
    return out;
}

// Keeps no entries or key between calls: each call reads the files again, so it sees what another
// process has written.
class FileVault final : public Vault {
public:
    explicit FileVault(FilePlaces places) : m_places(std::move(places)) {}

    Result<std::optional<std::string>> lookup(const SecretId& id) override {
        std::lock_guard guard(file_lock());
        auto held = VELSOR_TRY(StoreLock::take(m_places.values_file));
        auto entries = VELSOR_TRY(read_entries());
        auto it = entries.find(id);
        // An unknown name is a success with no value. The key is not read for it, so a missing key
        // file matters only once there is an entry to open.
        if (it == entries.end()) return std::optional<std::string>();
        // A key made now could not open an entry sealed earlier, so none is created here.
        auto key = VELSOR_TRY(read_key(Create::No));
        if (!key) return fail(fmt::format("The secret key file {} is missing", m_places.key_file.string()));
        auto value = open_sealed(*key, id, it->second);
        if (!value) return fail(fmt::format("The secret store {} has a {}", m_places.values_file.string(), value.error()));
        return std::optional<std::string>(std::move(*value));
    }

    // Kinds and items are stored unencrypted, so listing needs no key and does not show whether
    // the values still open.
    Result<std::vector<SecretId>> list(std::string_view kind) override {
        std::lock_guard guard(file_lock());
        auto held = VELSOR_TRY(StoreLock::take(m_places.values_file));
        auto entries = VELSOR_TRY(read_entries());
        std::vector<SecretId> ids;
        for (const auto& [id, sealed] : entries) {
            if (id.kind == kind) ids.push_back(id);
        }
        return ids;
    }

    // Another running copy of the program changes the same file: the read,
    // the change and the write happen under its lock, or one copy's values
    // would be written over by the other's.
    Status apply(std::span<const Change> changes) override {
        std::lock_guard guard(file_lock());
        auto held = VELSOR_TRY(StoreLock::take(m_places.values_file));
        auto entries = VELSOR_TRY(read_entries());
        bool stores = std::ranges::any_of(changes, [](const Change& c) { return c.value.has_value(); });
        std::optional<std::string> key;
        // Only storing needs the key: a batch of removals works without a key file and does not
        // create one.
        if (stores) key = VELSOR_TRY(read_key(Create::Yes));
        bool changed = false;
        // Changes go to the map in memory and the file is written once at the end, so a failed
        // seal leaves the stored file as it was. When a name occurs twice, the later change wins.
        for (const Change& change : changes) {
            if (change.value) {
                entries[change.id] = VELSOR_TRY(seal(*key, change.id, *change.value));
                changed = true;
            } else {
                // Removing a name that is not there changes nothing, and a batch of such removals
                // skips the write.
                changed |= entries.erase(change.id) > 0;
            }
        }
        if (!changed) return {};
        return write_entries(entries);
    }

private:
    enum class Create { No, Yes };
    using Entries = std::map<SecretId, Sealed>;

    Result<Entries> read_entries() {
        Entries entries;
        auto text = read_file_bytes(m_places.values_file);
        if (!text) {
            // Only a missing file counts as an empty store. Any other read error must stop here,
            // or apply() would write a nearly empty store over values it could not read.
            if (text.error().error_number == ENOENT) return entries;
            return fail(fmt::format("Cannot read the secret store {}: {}", m_places.values_file.string(),
                                    text.error().text()));
        }
        // Text that does not parse becomes null, which fails the object test below and is handled
        // as damage.
        Json doc = json_text::parse_value(*text).value_or(nullptr);
        // A damaged store holds no value that can be handed out: it is set
        // aside (and named to the user, who must enter the keys again) rather
        // than read as empty, and an empty one starts in its place.
        auto damaged = [&]() -> Result<Entries> {
            // The empty map is returned only after the move succeeded; otherwise the next write
            // would replace the damaged file.
            auto aside = set_aside_unreadable(m_places.values_file, "it is damaged", "secrets");
            if (!aside) {
                return fail(fmt::format("The secret store {} is damaged and could not be moved away: {}",
                                        m_places.values_file.string(), aside.error()));
            }
            return Entries{};
        };
        if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_array()) return damaged();
        // One malformed entry condemns the whole file. The lengths of nonce and data are not
        // checked here but in open_sealed(), where they spoil just the one lookup.
        for (const Json& e : doc["entries"]) {
            if (!e.is_object()) return damaged();
            auto text_of = [&](const char* name) -> std::optional<std::string> {
                auto it = e.find(name);
                if (it == e.end() || !it->is_string()) return std::nullopt;
                return it->get<std::string>();
            };
            auto kind = text_of("kind"), item = text_of("item"), nonce = text_of("nonce"), data = text_of("sealed");
            if (!kind || !item || !nonce || !data) return damaged();
            auto raw_nonce = unbase64(*nonce), raw_data = unbase64(*data);
            if (!raw_nonce || !raw_data) return damaged();
            entries[{*kind, *item}] = {std::move(*raw_nonce), std::move(*raw_data)};
        }
        return entries;
    }

    Status write_entries(const Entries& entries) {
        Json list = Json::array();
        for (const auto& [id, sealed] : entries) {
            // Nonce and sealed data are arbitrary bytes, and dump() throws on strings that are not
            // UTF-8, hence base64.
            list.push_back({{"kind", id.kind}, {"item", id.item}, {"nonce", base64(sealed.nonce)},
                            {"sealed", base64(sealed.data)}});
        }
        // A copy made readable to others by hand is closed again.
        auto written = write_file_atomically(m_places.values_file, Json{{"entries", list}}.dump(2), {.new_file_mode = 0600, .private_file = true});
        if (!written) {
            return fail(fmt::format("Cannot write the secret store {}: {}", m_places.values_file.string(),
                                    written.error().text()));
        }
        return {};
    }

    // The key is made once and never replaced: a new key would make every
    // stored value unreadable. It is read and made under the store's lock, and
    // it appears under its name whole (write_new_file), so a short key file is
    // never one still being made: it is damaged, and it is left for the user
    // without advice that would throw the stored values away.
    Result<std::optional<std::string>> read_key(Create create) {
        const auto& path = m_places.key_file;
        if (path.empty()) return fail("No folder for the secret key: set HOME or XDG_CONFIG_HOME");
        // With O_NOFOLLOW a symbolic link in place of the key file fails with an error other than
        // ENOENT, so it is reported and no key is made.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (create == Create::No) return std::optional<std::string>();
            VELSOR_TRY(create_key());
            // The file is opened again instead of using the bytes just made, because create_key()
            // also succeeds when another process got there first, and then that key counts.
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) return fail(fmt::format("Cannot read the secret key file {}: {}", path.string(), io_error_text(errno)));
        // The spare byte reveals a file that is too long: it reads as 33 bytes and is refused,
        // where a 32-byte buffer would quietly accept its beginning.
        std::string key(kKeyBytes + 1, '\0');
        ssize_t got = ::read(fd, key.data(), key.size());
        // Saved at once because close() may overwrite errno.
        int error = errno;
        ::close(fd);
        if (got < 0) return fail(fmt::format("Cannot read the secret key file {}: {}", path.string(), io_error_text(error)));
        if (static_cast<size_t>(got) != kKeyBytes) {
            return fail(fmt::format("The secret key file {} is {} bytes long instead of {}; it is kept as it is and "
                                    "nothing was stored. The stored values open only with the key they were sealed "
                                    "with: keep the file, and put back a copy of it if you have one",
                                    path.string(), got, kKeyBytes));
        }
        key.resize(kKeyBytes);
        return std::optional<std::string>(std::move(key));
    }

    Status create_key() {
        const auto& path = m_places.key_file;
        std::filesystem::path folder = path.parent_path();
        std::error_code ec;
        // The error code is not looked at: if the parents are missing, mkdir() fails next and
        // reports it. Only the last folder gets mode 0700.
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail(fmt::format("Cannot create the folder {}: {}", folder.string(), io_error_text(errno)));
        }
        ::chmod(folder.c_str(), 0700);
        std::string key(kKeyBytes, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) != 1) {
            return fail("No random numbers for a secret key");
        }
        // EEXIST counts as success, so an existing key stays and read_key() picks it up.
        auto written = write_new_file(path, key, 0600);
        // A key made meanwhile by a copy of the program that keeps its values elsewhere is the key.
        if (!written && written.error().error_number != EEXIST) {
            return fail(fmt::format("Cannot write the secret key file {}: {}", path.string(), written.error().text()));
        }
        return {};
    }

    FilePlaces m_places;
};

}  // namespace

// Touches no file yet; a bad location shows up as an error of the first call that needs it.
std::unique_ptr<Vault> make_file_vault(FilePlaces places) { return std::make_unique<FileVault>(std::move(places)); }

}  // namespace velsor::secrets
