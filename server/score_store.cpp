// The score store's writer thread and its statements (see score_store.h).
#include "server/score_store.h"

#include "server/migrations.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>

namespace srv {

namespace {

// The key of the advisory lock that lets one server at a time change the schema.
constexpr long long kSchemaLockKey = 5154220611L;

struct ResultDeleter {
    // Results are freed as soon as their holder goes out of scope, so a bare Result(...) around a
    // call whose answer is not needed still releases it.
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// One line of libpq's error text, without its trailing newline.
std::string pqError(PGconn* conn) {
    // The text belongs to the connection and changes with the next command on it, so it is copied
    // out here. Line breaks inside it become spaces, which keeps each error to one log line.
    std::string e = PQerrorMessage(conn);
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    for (char& ch : e)
        if (ch == '\n') ch = ' ';
    return e;
}

// A null result counts as failure. Both success codes are needed: statements that return no rows
// answer COMMAND_OK, while a SELECT answers TUPLES_OK even with zero rows.
bool commandOk(const Result& r) {
    return r && (PQresultStatus(r.get()) == PGRES_COMMAND_OK || PQresultStatus(r.get()) == PGRES_TUPLES_OK);
}

// Values go to the server apart from the SQL text, in order as $1, $2 and so on, so a player's
// name needs no quoting. All travel as text with no types given, hence the casts in the
// statements. The pointers refer into `values`, which must outlive the call.
Result execParams(PGconn* conn, const char* sql, const std::vector<std::string>& values) {
    std::vector<const char*> ptrs;
    ptrs.reserve(values.size());
    for (const auto& v : values) ptrs.push_back(v.c_str());
    return Result(PQexecParams(conn, sql, int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0));
}

// Brings the schema up to date: every step the database has not had, in order, each in its own
// transaction with its line in schema_migrations. Several servers may start at once: the
// advisory lock lets one of them do it while the others wait and then find nothing to do.
bool applyMigrations(PGconn* conn, std::string& error, const std::function<void(const std::string&)>& log) {
    // The error is read before the ROLLBACK, because that command would replace the connection's
    // message with its own. When the failure is outside a transaction, the ROLLBACK changes
    // nothing.
    auto fail = [&](const char* what) {
        error = std::string(what) + ": " + pqError(conn);
        Result(PQexec(conn, "ROLLBACK"));
        return false;
    };
    const std::string key = std::to_string(kSchemaLockKey);
    if (!commandOk(execParams(conn, "SELECT pg_advisory_lock($1::bigint)", {key})))
        return fail("schema lock");
    // The lock belongs to the session, not to a transaction, so it holds across every BEGIN and
    // COMMIT below. This destructor runs on each return after this point, and on failure it runs
    // after fail() has rolled back, since an aborted transaction would refuse the unlock
    // statement.
    struct Unlock {
        PGconn* conn;
        std::string key;
        ~Unlock() { Result(execParams(conn, "SELECT pg_advisory_unlock($1::bigint)", {key})); }
    } unlock{conn, key};
    if (!commandOk(Result(PQexec(conn, "CREATE TABLE IF NOT EXISTS schema_migrations ("
                                       " version integer PRIMARY KEY, name text NOT NULL,"
                                       " applied_at timestamptz NOT NULL DEFAULT now())"))))
        return fail("schema_migrations");
    // Read only once the lock is held: a server that waited for it then sees the steps the
    // previous holder committed.
    Result have(PQexec(conn, "SELECT version FROM schema_migrations"));
    if (!commandOk(have)) return fail("schema_migrations");
    std::set<int> applied;
    for (int i = 0; i < PQntuples(have.get()); ++i) applied.insert(std::atoi(PQgetvalue(have.get(), i, 0)));
    for (const Migration& m : migrations()) {
        if (applied.count(m.version)) continue;
        if (!commandOk(Result(PQexec(conn, "BEGIN")))) return fail(m.name);
        // A step may hold several statements. PQexec runs them all from one string, which the
        // parameter form of the call does not allow. Its line in schema_migrations commits with
        // it, so a step that fails halfway leaves no trace and is tried again at the next
        // connection.
        if (!commandOk(Result(PQexec(conn, m.sql)))) return fail(m.name);
        if (!commandOk(execParams(conn, "INSERT INTO schema_migrations (version, name) VALUES ($1, $2)",
                                  {std::to_string(m.version), m.name})))
            return fail(m.name);
        if (!commandOk(Result(PQexec(conn, "COMMIT")))) return fail(m.name);
        log(std::string("scores: schema step ") + m.name + " applied");
    }
    // The set is sorted, so its last element is the highest version the database has. A newer
    // schema is only logged and does not stop the store. The list of steps must not be empty and
    // must end with its highest version.
    if (!applied.empty() && *applied.rbegin() > migrations().back().version)
        log("scores: the database has schema steps newer than this server's (" +
            std::to_string(*applied.rbegin()) + "); writing on");
    return true;
}

// A finished game: the player (made on first sight), the score, and each best it beats, in one
// statement, then where the score stands among the other players' bests.
constexpr const char* kInsertGame = R"sql(
WITH p AS (
    INSERT INTO players (name) VALUES ($1)
    ON CONFLICT (name) DO UPDATE SET last_seen = now()
    RETURNING id),
t AS (SELECT to_timestamp($5::bigint / 1000.0) AS at),
s AS (
    INSERT INTO scores (player_id, score, server_id, room, ended_at, day, duration_ms)
    SELECT p.id, $2::integer, $3, $4, t.at, (t.at AT TIME ZONE 'UTC')::date, $6::bigint FROM p, t
    RETURNING player_id, score, ended_at, day),
a AS (
    INSERT INTO best_all_time (player_id, score, at) SELECT player_id, score, ended_at FROM s
    ON CONFLICT (player_id) DO UPDATE SET score = EXCLUDED.score, at = EXCLUDED.at
    WHERE best_all_time.score < EXCLUDED.score),
d AS (
    INSERT INTO best_daily (day, player_id, score, at) SELECT day, player_id, score, ended_at FROM s
    ON CONFLICT (day, player_id) DO UPDATE SET score = EXCLUDED.score, at = EXCLUDED.at
    WHERE best_daily.score < EXCLUDED.score)
SELECT 1 + (SELECT count(*) FROM best_all_time b, s WHERE b.score > s.score AND b.player_id <> s.player_id),
       1 + (SELECT count(*) FROM best_daily b, s
            WHERE b.day = s.day AND b.score > s.score AND b.player_id <> s.player_id)
)sql";

// Of two equal scores the one reached first ranks higher, as `at` ascends.
constexpr const char* kBoardAllTime = R"sql(
SELECT p.name, b.score FROM best_all_time b JOIN players p ON p.id = b.player_id
ORDER BY b.score DESC, b.at LIMIT $1::integer)sql";

// The day is the UTC date of the time given in $2, worked out the same way as when a game is
// inserted, so both sides agree on where a day ends.
constexpr const char* kBoardToday = R"sql(
SELECT p.name, b.score FROM best_daily b JOIN players p ON p.id = b.player_id
WHERE b.day = (to_timestamp($2::bigint / 1000.0) AT TIME ZONE 'UTC')::date
ORDER BY b.score DESC, b.at LIMIT $1::integer)sql";

// `out` is emptied only after the query succeeded; on failure it keeps what it had. The SQL must
// return the name first and the score second.
bool readBoard(PGconn* conn, const char* sql, const std::vector<std::string>& values,
               std::vector<BoardEntry>& out) {
    Result r = execParams(conn, sql, values);
    if (!commandOk(r)) return false;
    out.clear();
    for (int i = 0; i < PQntuples(r.get()); ++i)
        out.push_back({PQgetvalue(r.get(), i, 0), int32_t(std::atol(PQgetvalue(r.get(), i, 1)))});
    return true;
}

} // namespace

// The thread starts in the body, when every member is already built. Connecting happens on that
// thread, so the constructor does not wait for the database.
ScoreStore::ScoreStore(ScoreStoreOptions options) : options_(std::move(options)) {
    thread_ = std::thread([this] { run(); });
}

ScoreStore::~ScoreStore() {
    {
        // The flag is set under the mutex so that the writer cannot check it, miss the
        // notification and then sleep on. The join waits for the statement under way and for what
        // run() still writes in its last second.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ScoreStore::log(const std::string& line) const {
    if (options_.log)
        options_.log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

int64_t ScoreStore::now() const {
    if (options_.nowMs) return options_.nowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Never waits for the database: the game is queued or turned away at once. `placed` is later
// called on the writer thread, and not at all for a game that was dropped or refused.
bool ScoreStore::submit(ScoreRecord game, std::function<void(const Placement&)> placed) {
    bool accepted = false, report = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.submitted;
        if (queue_.size() >= options_.queueLimit) {
            ++stats_.droppedFull;
            // One log line each time the queue fills, not one for each lost game. The flag is
            // cleared by the writer when the queue is below its limit again.
            report = !full_reported_;
            full_reported_ = true;
        } else {
            queue_.push_back({std::move(game), std::move(placed)});
            stats_.queued = queue_.size();
            accepted = true;
        }
    }
    // Waking and logging happen after the mutex is released, so the writer does not wake into a
    // held lock and a slow log callback does not hold up other callers.
    if (accepted) wake_.notify_one();
    if (report)
        log("scores: the queue is full (" + std::to_string(options_.queueLimit) +
            " games): finished games are dropped until the database catches up");
    return accepted;
}

// A copy of the last reading in which both boards succeeded. It stays available during an outage,
// then showing the state before it.
Boards ScoreStore::boards() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boards_;
}

ScoreStore::Stats ScoreStore::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

// True once no game is queued, none is being written and every place has been told. It only waits
// and does not hurry the writer, so while the database is away with games queued it runs into the
// timeout and returns false.
bool ScoreStore::flush(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return drained_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return queue_.empty() && !busy_ && !untold_; });
}

void ScoreStore::run() {
    struct ConnDeleter {
        void operator()(PGconn* c) const { PQfinish(c); }
    };
    std::unique_ptr<PGconn, ConnDeleter> conn;
    using clock = std::chrono::steady_clock;
    auto nextTry = clock::now();    // the next connection attempt
    auto nextBoards = clock::now(); // the next reading of the boards
    int backoffMs = 250;
    // Written games' places, told once the boards have been read with them in: whoever sees a
    // game's place then finds the game on the boards too. The boards are read again soon after
    // a write, but at most once a second however many games are written.
    std::vector<std::pair<std::function<void(const Placement&)>, Placement>> toTell;
    // Set far in the past so that the once-a-second limit does not delay the first reading.
    auto lastBoards = clock::now() - std::chrono::hours(1);
    auto tell = [&] {
        if (toTell.empty()) return;
        // The callbacks run without the mutex, so they may call submit() or boards(). `untold_` is
        // cleared only after all of them have returned, which is what flush() waits for.
        for (auto& t : toTell) t.first(t.second);
        toTell.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        untold_ = false;
        if (queue_.empty() && !busy_) drained_.notify_all();
    };
    bool down = false;            // an outage is under way (and was logged)
    uint64_t droppedAtOutage = 0; // droppedFull when it began
    clock::time_point stopDeadline{};

    auto lost = [&](const std::string& why) {
        // `why` has to be a copy of the error text, since closing the connection frees libpq's
        // own.
        conn.reset();
        std::string line;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stats_.connected = false;
            // Only the first failure of an outage is counted and logged. Failed attempts after it
            // pass silently until a connection succeeds and clears `down`.
            if (!down) {
                ++stats_.outages;
                down = true;
                droppedAtOutage = stats_.droppedFull;
                line = "scores: the database is unreachable (" + why + "); " + std::to_string(queue_.size()) +
                       " games wait, at most " + std::to_string(options_.queueLimit);
            }
        }
        if (!line.empty()) log(line);
    };

    for (;;) {
        // Connect when there is no connection and the pause after the last failure is over.
        if (!conn && clock::now() >= nextTry) {
            std::vector<const char*> keys, values;
            const std::string timeout = std::to_string(options_.connectTimeoutS);
            const std::string pgOptions =
                "-c statement_timeout=" + std::to_string(options_.statementTimeoutMs);
            keys = {"connect_timeout",     "options",         "application_name", "keepalives_idle",
                    "keepalives_interval", "keepalives_count"};
            // The three keepalive values make the system probe a silent connection after 10 s,
            // then every 3 s, and give up after 3 unanswered probes: a vanished server is noticed
            // after about 19 s.
            values = {timeout.c_str(), pgOptions.c_str(), "quorlsnake-server", "10", "3", "3"};
            if (!options_.conninfo.empty()) {
                // The caller's string comes last, so what it says wins over the defaults above.
                keys.push_back("dbname");
                // With the last argument of PQconnectdbParams set to 1, a connection string given
                // as dbname is expanded into its own settings, and later ones override earlier
                // ones. An `options` setting in it therefore replaces the statement timeout too.
                values.push_back(options_.conninfo.c_str());
            }
            keys.push_back(nullptr);
            values.push_back(nullptr);
            conn.reset(PQconnectdbParams(keys.data(), values.data(), 1));
            std::string error;
            // The server's notices ("already exists, skipping") are no news to an operator.
            PQsetNoticeProcessor(
                conn.get(), [](void*, const char*) {}, nullptr);
            if (PQstatus(conn.get()) != CONNECTION_OK) {
                error = pqError(conn.get());
            } else if (!applyMigrations(conn.get(), error, [&](const std::string& l) { log(l); })) {
                // error says which step
            }
            if (!error.empty()) {
                lost(error);
                nextTry = clock::now() + std::chrono::milliseconds(backoffMs);
                // The pauses run 250, 500, 1000, 2000 and then 4000 ms for as long as attempts
                // fail. A success puts them back to 250.
                backoffMs = std::min(backoffMs * 2, 4000);
            } else {
                backoffMs = 250;
                nextBoards = clock::now();
                std::string line;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    stats_.connected = true;
                    if (down)
                        line = "scores: the database is back; " +
                               std::to_string(stats_.droppedFull - droppedAtOutage) +
                               " games were dropped meanwhile, " + std::to_string(queue_.size()) + " wait";
                    down = false;
                }
                if (!line.empty()) log(line);
            }
        }

        Job job;
        bool haveJob = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto wakeAt = conn ? nextBoards : nextTry;
            if (stop_ && stopDeadline == clock::time_point{})
                stopDeadline = clock::now() + std::chrono::seconds(1);
            if (stop_ && stopDeadline < wakeAt) wakeAt = stopDeadline;
            // Queued games end the wait only when there is a connection. Without one they could
            // not be written, and the thread sleeps until the next attempt is due.
            wake_.wait_until(lock, wakeAt, [&] { return stop_ || (conn && !queue_.empty()); });
            if (stop_) {
                if (stopDeadline == clock::time_point{})
                    stopDeadline = clock::now() + std::chrono::seconds(1);
                // After a stop the loop goes on writing, one game a turn, until the queue is empty
                // or about a second has passed.
                if (queue_.empty() || clock::now() >= stopDeadline) {
                    if (!queue_.empty())
                        std::fprintf(stderr, "scores: %zu games left unwritten at shutdown\n", queue_.size());
                    break;
                }
            }
            if (conn && !queue_.empty()) {
                // Taking the game out and setting `busy_` under one lock keeps flush() from seeing
                // an empty queue while a game is still in hand.
                job = std::move(queue_.front());
                queue_.pop_front();
                busy_ = true;
                haveJob = true;
            }
        }

        if (haveJob) {
            const ScoreRecord& g = job.game;
            // The ranks are counted on the tables as they were before this statement, so the
            // player's own old best is left out by id. With others' bests of 90, 70 and 50, a
            // score of 60 gets 1 + 2 = place 3.
            Result r = execParams(conn.get(), kInsertGame,
                                  {g.name, std::to_string(g.score), g.serverId, g.room,
                                   std::to_string(g.endedMs), std::to_string(g.durationMs)});
            Placement placement;
            bool written = commandOk(r) && PQntuples(r.get()) == 1;
            if (written) {
                placement.allTime = std::atoll(PQgetvalue(r.get(), 0, 0));
                placement.today = std::atoll(PQgetvalue(r.get(), 0, 1));
            }
            // Tells a lost connection from a refused game. The first puts the game back to be
            // tried again; the second drops it, so that one bad record cannot block those behind
            // it.
            const bool broken = !written && PQstatus(conn.get()) != CONNECTION_OK;
            std::string error = written ? "" : pqError(conn.get());
            {
                std::lock_guard<std::mutex> lock(mutex_);
                busy_ = false;
                if (written) {
                    ++stats_.written;
                    // Set under the same lock that clears `busy_`, so flush() finds no gap between
                    // a game being written and its place being told.
                    if (job.placed) untold_ = true; // told after the next reading of the boards
                } else if (broken) {
                    // Back at the front, so games keep their order. The queue may pass its limit
                    // by one here: with a limit of 100, a game taken out leaves 99, a new one
                    // makes 100, and this one 101. submit() then refuses more until it shrinks.
                    // `job` is empty from here on, so `g` must not be read in this case.
                    queue_.push_front(std::move(job)); // written once the database is back
                } else {
                    ++stats_.droppedBad;
                }
                stats_.queued = queue_.size();
                if (queue_.size() < options_.queueLimit) full_reported_ = false;
                if (queue_.empty() && !untold_) drained_.notify_all();
            }
            if (written) {
                if (job.placed) toTell.emplace_back(std::move(job.placed), placement);
                // Brings the reading forward but never pushes it back. With the last reading at
                // 10.0 s, games written at 10.3 and 10.6 both lead to one at 11.0. If the last was
                // over a second ago, it happens in this same turn.
                nextBoards = std::min(nextBoards, lastBoards + std::chrono::seconds(1));
            }
            if (broken) {
                lost(error);
                // The pause is 250 ms here, because the connection just lost had reset it when it
                // was made.
                nextTry = clock::now() + std::chrono::milliseconds(backoffMs);
            } else if (!written) {
                log("scores: a game of " + g.name.substr(0, 24) + " was refused: " + error);
            }
        }

        if (conn && clock::now() >= nextBoards) {
            Boards b;
            // One time serves both as the age of the reading and as the choice of day for today's
            // board.
            b.readMs = now();
            const std::string limit = std::to_string(options_.boardSize);
            if (readBoard(conn.get(), kBoardAllTime, {limit}, b.allTime) &&
                readBoard(conn.get(), kBoardToday, {limit, std::to_string(b.readMs)}, b.today)) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Both boards are replaced together. If either query failed, the previous pair
                // stays.
                boards_ = std::move(b);
            } else if (PQstatus(conn.get()) != CONNECTION_OK) {
                lost(pqError(conn.get()));
                nextTry = clock::now() + std::chrono::milliseconds(backoffMs);
            }
            // Moved on after a failed reading as well, so a query that keeps failing is not
            // repeated every turn.
            lastBoards = clock::now();
            nextBoards = lastBoards + std::chrono::milliseconds(options_.boardRefreshMs);
            tell(); // the places are right whether or not this reading went through
        }
        if (!conn) tell(); // no reading comes while the database is away
    }
    // Places of games written since the last reading are still told before the thread ends.
    tell();
    std::lock_guard<std::mutex> lock(mutex_);
    drained_.notify_all();
}

} // namespace srv
