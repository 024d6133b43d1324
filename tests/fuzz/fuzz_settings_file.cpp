// Fuzzes the service settings as start-up takes them from the player's data folder: the input
// says what stands there under the file's name (a plain file, one with a byte-order mark, a
// folder, a pipe, a link to a file elsewhere, a dangling link, a link to /dev/zero), holds the
// file's bytes and a screen view's name. load() must return at once whatever stands there; it
// reads a plain file exactly as parse() reads its text and takes the shipped settings for
// anything else. The analytics log made from what it read keeps one line of three columns per
// view, whatever the tracking id and the view hold.
#include "fuzz_support.h"
#include "platform/desktop/desktop_services.h"
#include "shell/service_wrappers.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kBom = "\xEF\xBB\xBF";

struct Folder {
    fs::path root, data, elsewhere;
    Folder() {
        char tmpl[] = "/tmp/qs_fuzz_settings_XXXXXX";
        if (!::mkdtemp(tmpl)) fuzz::fail("no temporary folder");
        root = tmpl;
        data = root / "data";
        elsewhere = root / "elsewhere";
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void clear() {
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::remove_all(elsewhere, ec);
        fs::create_directories(data);
        fs::create_directories(elsewhere);
    }
};

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool same(const ServiceSettings& a, const ServiceSettings& b) {
    return a.valid == b.valid && a.values == b.values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    static const std::string assets = plat::HeadlessPlatform().assetDir();
    static const ServiceSettings shipped = ServiceSettings::load(assets, "");
    folder.clear();
    fuzz::Bytes in{data, size};
    const int kind = in.u8() % 7;
    const std::string view = in.take(in.u8() % 40);
    const std::string text = in.take(in.n);
    const fs::path own = folder.data / ServiceSettings::kFileName;
    switch (kind) {
    case 0:
        spit(own, text);
        break;
    case 1:
        spit(own, kBom + text);
        break;
    case 2:
        fs::create_directory(own);
        break;
    case 3:
        ::mkfifo(own.c_str(), 0600);
        break;
    case 4:
        spit(folder.elsewhere / "settings.ini", text);
        fs::create_symlink(folder.elsewhere / "settings.ini", own);
        break;
    case 5:
        fs::create_symlink(folder.elsewhere / "gone.ini", own);
        break;
    default:
        fs::create_symlink("/dev/zero", own);
        break;
    }
    const ServiceSettings s = ServiceSettings::load(assets, folder.data.string());
    if (kind == 0 && !same(s, ServiceSettings::parse(text)))
        fuzz::fail("a plain file is not read as its text");
    if (kind == 1 && text.compare(0, 3, kBom) != 0 && !same(s, ServiceSettings::parse(text)))
        fuzz::fail("a byte-order mark changes what the file says");
    if (kind >= 2 && !same(s, shipped)) fuzz::fail("something not a plain file of the folder's own was read");
    // The log of the views keeps its columns.
    const std::string id = s.valid ? s.get("analytics.tracking_id") : "";
    if (id.empty()) return 0;
    auto services = plat::makeDesktopServices(folder.data.string());
    auto tracker = services->analytics().tracker(id);
    if (!tracker) fuzz::fail("no tracker for a tracking id in a folder that exists");
    tracker->reportView(view);
    tracker->reportView("MenuPage");
    const std::string log = slurp(folder.data / "analytics.log");
    size_t lines = 0, tabs = 0;
    for (char c : log) {
        if (c == '\t') ++tabs;
        if (c == '\n') {
            if (tabs != 2) fuzz::fail("a line of the log without exactly three columns");
            tabs = 0;
            ++lines;
        }
    }
    if (lines != 2 || log.empty() || log.back() != '\n')
        fuzz::fail("the log does not hold one line per view");
    return 0;
}
