// A disk that refuses writes: a read-only data folder, a full one, or a file size limit. The
// game plays on, shows and prints nothing, keeps the values in memory, leaves the old files as
// they were, and writes once the disk takes writes again.
#include "platform/file_store.h"
#include "refusing_disk.h"
#include "support/game_checks.h"
#include "support/game_fixture.h"

#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `body` in a child process with its standard error in `errFile`; "" when it passed, else
// what it reported. "skip: ..." when the machine does not allow the disk it needs.
std::string inChild(const fs::path& errFile, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        std::string problem = body();
        (void)!::write(fds[1], problem.data(), problem.size());
        ::_exit(problem.empty() ? 0 : 1); // no exit handlers: the parent's test state stays its own
    }
    ::close(fds[1]);
    std::string problem;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) problem.append(buf, size_t(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (!WIFEXITED(st)) return "child died with signal " + std::to_string(WTERMSIG(st));
    if (WEXITSTATUS(st) != 0 && problem.empty()) return "child failed without saying why";
    return problem;
}

// A game on a disk that refuses writes, from the menu through the settings panel and two games.
std::string playOnRefusingDisk(disk::Kind kind, const std::string& dir) {
    const std::string old = plat::encodeStore({{"best_score", "-1"}});
    if (!disk::refuse(kind, dir, {{"QuorlSnake.store", old}}))
        return "skip: cannot make a " + std::string(disk::name(kind));
    GameHarness g;
    g.platform.storeDir = dir;
    MyVonkPutta& c = g.start();
    g.frames(10);
    if (c.getSo("best_score") != "-1") return "the old store was not read";
    // The player picks the joystick (one write) and plays a game to its end (another).
    c.openSettings();
    g.frames(30);
    c.chooseScheme(ControlScheme::Joystick);
    c.closeSettings();
    g.frames(30);
    c.startOfflineGame();
    g.frames(60);
    c.snake->dead = true;
    c.endSinglePlayer();
    c.showWorld();
    g.frames(250); // four seconds: every write so far fails, and is tried again each second
    if (!checks::anyProblem(c).empty()) return checks::anyProblem(c);
    if (c.getSo("control_mode") != "3" || c.getSo("best_score") != canonicalNumberText(c.final_score))
        return "the values were not kept in memory";
    if (c.sso_lsmtm == -1) return "the failed write is not pending any more";
    // The next game plays as any other.
    c.startOfflineGame();
    const double x0 = c.snake->xx;
    g.frames(60);
    if (c.snake->xx == x0 || !checks::anyProblem(c).empty()) return "the next game does not play";
    if (!g.platform.servicesImpl.dialog.shown.empty()) return "a dialog was shown";
    auto onDisk = plat::openFileStore(dir, "QuorlSnake");
    if (!onDisk || onDisk->get("best_score") != "-1" || onDisk->has("control_mode"))
        return "the old file changed";
    if (kind == disk::Kind::ReadOnly) return "";
    // Room again: the pending values reach the disk within about a second.
    disk::allow(kind, dir);
    g.frames(80);
    onDisk = plat::openFileStore(dir, "QuorlSnake");
    if (!onDisk || onDisk->get("control_mode") != "3" ||
        onDisk->get("best_score") != canonicalNumberText(c.final_score))
        return "the values were not written once the disk took writes";
    return "";
}

TEST(RefusingDisk, TheGamePlaysOnAndSaysNothing) {
    for (disk::Kind kind : {disk::Kind::ReadOnly, disk::Kind::Full, disk::Kind::FileSizeLimit}) {
        SCOPED_TRACE(disk::name(kind));
        char tmpl[] = "/tmp/qs_disk_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const fs::path dir = tmpl, err = dir.string() + ".stderr";
        const std::string problem = inChild(err, [&] { return playOnRefusingDisk(kind, dir.string()); });
        if (problem.rfind("skip:", 0) == 0) {
            std::printf("%s\n", problem.c_str()); // no mount namespaces here: the other kinds still run
        } else {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(slurp(err), "") << "the game printed something";
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::remove(err, ec);
    }
}

} // namespace
