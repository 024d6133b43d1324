#include "platform/file_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

uint32_t crc32(const char* p, size_t n) {
    const auto& t = crcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = t[(c ^ uint8_t(p[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

const char kHex[] = "0123456789abcdef";

void escapeInto(const std::string& s, std::string& out) {
    for (char ch : s) {
        auto c = uint8_t(ch);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescape(const std::string& s, size_t begin, size_t end, std::string& out) {
    out.clear();
    for (size_t i = begin; i < end; ++i) {
        char c = s[i];
        if (uint8_t(c) < 0x20 || c == 0x7F) return false; // raw control bytes are never written
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= end) return false;
        switch (s[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            if (end - i < 3) return false;
            int h = hexDigit(s[i + 1]), l = hexDigit(s[i + 2]);
            if (h < 0 || l < 0) return false;
            out += char(h * 16 + l);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

const char kMagic[] = "QSSTORE 1\n";

// What every temporary file's name has after the name of the file it is to replace.
const char kTempMark[] = ".tmp-";

void setWhy(std::string* why, int err) {
    if (why) *why = std::strerror(err);
}

bool writeAll(int fd, const std::string& data, int* err) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Reads at most `cap` + 1 bytes; false when the file is missing, unreadable, larger than cap,
// a link (unless `follow`) or anything but a plain file; `err` says which.
bool readCapped(const std::string& path, size_t cap, std::string* out, bool follow = false,
                int* err = nullptr) {
    // Non-blocking, so that a named pipe put in the file's place cannot hold the game up; it is
    // refused below like anything else that is not a plain file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (err) *err = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > cap) {
        if (err) *err = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        ::close(fd);
        return false;
    }
    out->clear();
    char buf[16384];
    bool ok = true;
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out->append(buf, size_t(n));
        if (out->size() > cap) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok) {
        out->clear();
        if (err) *err = EFBIG;
    }
    return ok;
}

bool makeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = dir.find('/', pos + 1);
        path = dir.substr(0, next);
        pos = next;
        if (path.empty() || path == "/") continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void syncFolder(const std::string& dir) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Puts `data` in `dir`/`name` in one step: a new file of a name no other writer uses, created
// exclusively (a link or anything else already of that name is never written through), synced,
// then renamed over the old one, and the folder synced. A crash at any moment leaves the old
// file or the new one, and at worst a temporary file beside them.
bool writeNewFile(const std::string& dir, const std::string& name, const std::string& data, mode_t mode,
                  std::string* why) {
    ignoreFileSizeSignal();
    static std::atomic<unsigned> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 50 && fd < 0; ++attempt) {
        tmp = dir + "/" + name + kTempMark + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        setWhy(why, errno);
        return false;
    }
    int err = 0;
    bool ok = writeAll(fd, data, &err);
    if (ok && ::fsync(fd) != 0) ok = false, err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(tmp.c_str(), (dir + "/" + name).c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(tmp.c_str());
        setWhy(why, err);
        return false;
    }
    // The rename is on the device once the folder itself is synced.
    syncFolder(dir);
    return true;
}

// An exclusive lock on a lock file beside a store, held by one copy of the game at a time
// while it writes. Taking it waits a few milliseconds at most: a copy that cannot have it
// writes a second later instead.
class WriteLock {
  public:
    explicit WriteLock(const std::string& path) {
        const int flags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        int fd = ::open(path.c_str(), flags, 0600);
        // A link put in the lock file's place is no lock of ours: the link goes (the file it
        // leads to is not touched) and a lock file is made anew.
        if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0 && errno == EISDIR) {
            if (::rmdir(path.c_str()) != 0) {
                why_ = errno == EEXIST ? ENOTEMPTY : errno;
                return;
            }
            fd = ::open(path.c_str(), flags | O_EXCL, 0600);
        }
        if (fd < 0) return; // a disk that refuses writes: tried again later, in silence
        struct stat st {};
        if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
            // A pipe, a device or a folder in the lock file's place would keep every write out:
            // it is cleared away (a folder only when empty) and a lock file made anew.
            ::close(fd);
            const bool cleared =
                S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) == 0 : ::unlink(path.c_str()) == 0;
            if (!cleared) {
                why_ = errno == EEXIST ? ENOTEMPTY : errno;
                return;
            }
            fd = ::open(path.c_str(), flags | O_EXCL, 0600);
            if (fd < 0) return;
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        for (int tries = 0;; ++tries) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                return;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || tries >= 40) break;
            ::usleep(250);
        }
        ::close(fd);
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Why something not a file in the lock file's place could not be cleared away (0: none was).
    int why() const { return why_; }

  private:
    int fd_ = -1;
    int why_ = 0;
};

// What tells one version of a file from the next (every write makes a new file).
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long sec = 0, nsec = 0;
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && sec == o.sec && nsec == o.nsec;
    }
};

FileId idOf(const std::string& path) {
    struct stat st {};
    FileId id;
    if (::lstat(path.c_str(), &st) != 0) return id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.sec = long(st.st_mtim.tv_sec);
    id.nsec = long(st.st_mtim.tv_nsec);
    return id;
}

size_t entryBytes(const std::string& key, const std::string& value) {
    std::string e;
    escapeInto(key, e);
    escapeInto(value, e);
    return e.size() + 2;
}

// Another copy of the game may share the folder. Its saved values are taken in whenever the
// file changes, except the ones this copy changed and has not written yet; a write takes the
// lock, reads the file once more and puts this copy's changes on top of it, so neither copy
// throws away what the other saved.
class FileStore : public MapStore {
  public:
    FileStore(std::string dir, const std::string& name)
        : dir_(std::move(dir)), file_(storeFileName(name) + ".store"), path_(dir_ + "/" + file_) {
        absorb(false);
    }

    bool has(const std::string& k) const override {
        follow();
        return MapStore::has(k);
    }
    std::string get(const std::string& k) const override {
        follow();
        return MapStore::get(k);
    }
    void set(const std::string& k, const std::string& v) override {
        MapStore::set(k, v);
        unwritten_.insert(k);
        mine_.insert(k);
    }

    void setMergeRule(MergeRule rule) override { merge_ = std::move(rule); }

    bool flush() override {
        ignoreFileSizeSignal();
        WriteLock lock(path_ + ".lock");
        if (!lock.held()) {
            if (lock.why()) tellOnce(file_ + ".lock", lock.why());
            return false;
        }
        // Under the lock no other copy is writing: any temporary file of ours is left from a
        // writer that was killed.
        removeLeftovers();
        absorb(true);
        std::string text = encodeStore(values);
        if (text.size() > kMaxStoreFileBytes) {
            // A file near the cap that this run did not write (a foreign key, say) must not keep
            // the game's own values off the device: the largest such entries go first.
            std::vector<std::pair<size_t, std::string>> foreign;
            for (const auto& kv : values)
                if (!mine_.count(kv.first)) foreign.emplace_back(entryBytes(kv.first, kv.second), kv.first);
            std::sort(foreign.rbegin(), foreign.rend());
            size_t size = text.size();
            for (const auto& f : foreign) {
                if (size <= kMaxStoreFileBytes - 32) break; // room for a shorter trailer too
                values.erase(f.second);
                size -= f.first;
            }
            text = encodeStore(values);
        }
        if (text.size() > kMaxStoreFileBytes) return false; // it could not be read back
        // Anything but a folder in the store's place is replaced by the rename; an empty folder
        // goes first, and a folder with files in it is named once and left alone.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::rmdir(path_.c_str()) != 0) {
            tellOnce(file_, errno == EEXIST ? ENOTEMPTY : errno);
            return false;
        }
        if (!writeNewFile(dir_, file_, text, 0600, nullptr)) return false;
        unwritten_.clear();
        seen_ = idOf(path_);
        return true;
    }

  private:
    // Takes in the values on the device that this copy has no newer value of. `always`: even
    // when the file looks unchanged.
    void absorb(bool always) {
        const FileId id = idOf(path_);
        if (!always && id == seen_) return;
        seen_ = id;
        std::string text;
        std::map<std::string, std::string> onDisk;
        if (!readCapped(path_, kMaxStoreFileBytes, &text) || !decodeStore(text, &onDisk)) return;
        for (auto& kv : onDisk) {
            if (!unwritten_.count(kv.first))
                values[kv.first] = std::move(kv.second);
            else if (merge_ && values[kv.first] != kv.second)
                values[kv.first] = merge_(kv.first, values[kv.first], kv.second);
        }
    }
    // Reads see what another copy saved since (the store object itself is never const).
    void follow() const { const_cast<FileStore*>(this)->absorb(false); }

    void removeLeftovers() {
        DIR* d = ::opendir(dir_.c_str());
        if (!d) return;
        const std::string prefix = file_ + kTempMark,
                          older = file_ + ".tmp"; // the name earlier versions used
        while (dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 || older == e->d_name)
                ::unlinkat(::dirfd(d), e->d_name, 0);
        ::closedir(d);
    }

    // One line on standard error, the first time a file of the wrong kind keeps this store's
    // writes out (a refusing disk, which says nothing, is tried again in silence).
    void tellOnce(const std::string& file, int err) {
        if (told_) return;
        told_ = true;
        std::fprintf(stderr,
                     "quorlsnake: cannot save %s/%s: something that is not a file is in its place (%s)\n",
                     dir_.c_str(), file.c_str(), std::strerror(err));
    }

    std::string dir_, file_, path_;
    bool told_ = false;
    std::set<std::string> unwritten_; // changed by this copy since its last write
    std::set<std::string> mine_;      // changed by this copy at some time in this run
    MergeRule merge_;                 // settles a key both copies changed; none: this copy's wins
    FileId seen_;
};

} // namespace

void ignoreFileSizeSignal() {
    // Asked afresh each time (writes are seldom): whatever set the signal back since is undone.
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
        ::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Writes `data` into an open pipe, terminal or device, every write checked.
bool writeInto(int fd, const std::string& data, std::string* why) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int err = 0;
    bool ok = writeAll(fd, data, &err);
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (!ok) setWhy(why, err);
    return ok;
}

} // namespace

bool replaceFile(const std::string& path, const std::string& data, std::string* why) {
    ignoreFileSizeSignal();
    if (path.empty()) {
        setWhy(why, ENOENT);
        return false;
    }
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link named by the player is never replaced itself (/dev/stdout is one, for every
        // process of the machine). What it leads to decides: a pipe, a terminal or a device is
        // written straight into; a plain file is replaced where it lies; nothing else is written.
        struct stat to {};
        if (::stat(path.c_str(), &to) != 0) {
            setWhy(why, errno); // a link that leads nowhere, or round in a loop
            return false;
        }
        if (S_ISDIR(to.st_mode)) {
            setWhy(why, EISDIR);
            return false;
        }
        if (!S_ISREG(to.st_mode)) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                setWhy(why, errno);
                return false;
            }
            return writeInto(fd, data, why);
        }
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) {
            setWhy(why, errno);
            return false;
        }
        target = real;
        std::free(real);
    }
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
            setWhy(why, S_ISDIR(st.st_mode) ? EISDIR : ELOOP); // a link in its place since: not ours
            return false;
        }
        // A device or a pipe is written straight into, every write checked.
        const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            setWhy(why, errno);
            return false;
        }
        return writeInto(fd, data, why);
    }
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) {
        setWhy(why, EISDIR);
        return false;
    }
    return writeNewFile(dir, name, data, 0666, why); // as the player's other files (umask)
}

bool isPlainFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readPlainFile(const std::string& path, size_t cap, std::string* out, std::string* why) {
    int err = EIO;
    if (readCapped(path, cap, out, true, &err)) return true;
    if (why)
        *why = err == EFBIG    ? "it is larger than " + std::to_string(cap) + " bytes"
               : err == EINVAL ? "it is not a plain file"
                               : std::strerror(err);
    return false;
}

std::string storeFileName(const std::string& name) {
    std::string out;
    for (char ch : name) {
        auto c = uint8_t(ch);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (out.empty()) out = "%";
    return out;
}

std::string encodeStore(const std::map<std::string, std::string>& values) {
    std::string out = kMagic;
    for (const auto& kv : values) {
        escapeInto(kv.first, out);
        out += '\t';
        escapeInto(kv.second, out);
        out += '\n';
    }
    char trailer[64];
    std::snprintf(trailer, sizeof trailer, "END %zu %08x\n", values.size(),
                  unsigned(crc32(out.data(), out.size())));
    return out + trailer;
}

bool decodeStore(const std::string& text, std::map<std::string, std::string>* values) {
    values->clear();
    const size_t magicLen = sizeof kMagic - 1;
    if (text.size() < magicLen || text.compare(0, magicLen, kMagic) != 0) return false;
    if (text.empty() || text.back() != '\n') return false;
    // The trailer is the last line.
    size_t trailerStart = text.rfind('\n', text.size() - 2);
    if (trailerStart == std::string::npos || trailerStart + 1 < magicLen) return false;
    ++trailerStart;
    std::string trailer = text.substr(trailerStart, text.size() - 1 - trailerStart);
    size_t count = 0;
    unsigned crc = 0;
    char extra = 0;
    if (trailer.size() > 40 || std::sscanf(trailer.c_str(), "END %zu %8x%c", &count, &crc, &extra) != 2)
        return false;
    char expect[64];
    std::snprintf(expect, sizeof expect, "END %zu %08x", count, crc);
    if (trailer != expect) return false;
    if (crc32(text.data(), trailerStart) != crc) return false;

    std::map<std::string, std::string> parsed;
    size_t pos = magicLen;
    std::string key, value;
    while (pos < trailerStart) {
        size_t eol = text.find('\n', pos);
        size_t tab = text.find('\t', pos);
        if (eol == std::string::npos || eol >= trailerStart || tab == std::string::npos || tab > eol)
            return false;
        if (!unescape(text, pos, tab, key) || !unescape(text, tab + 1, eol, value)) return false;
        if (!parsed.emplace(key, value).second) return false; // a key twice: not a file we wrote
        pos = eol + 1;
    }
    if (parsed.size() != count) return false;
    *values = std::move(parsed);
    return true;
}

std::unique_ptr<KeyValueStore> openFileStore(const std::string& dir, const std::string& name) {
    if (!makeDirs(dir)) return nullptr;
    try {
        return std::make_unique<FileStore>(dir, name);
    } catch (...) {
        return nullptr;
    }
}

} // namespace plat
