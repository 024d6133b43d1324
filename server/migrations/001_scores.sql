-- Players, the score of every finished online game, and each player's best of all time and of
-- each day (UTC), which the two boards read.
CREATE TABLE players (
    id         bigserial PRIMARY KEY,
    name       text NOT NULL UNIQUE,
    first_seen timestamptz NOT NULL DEFAULT now(),
    last_seen  timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE scores (
    id          bigserial PRIMARY KEY,
    player_id   bigint NOT NULL REFERENCES players (id),
    score       integer NOT NULL CHECK (score >= 0),
    server_id   text NOT NULL,
    room        text NOT NULL,
    ended_at    timestamptz NOT NULL,
    day         date NOT NULL,
    duration_ms bigint NOT NULL CHECK (duration_ms >= 0)
);
CREATE INDEX scores_player ON scores (player_id, ended_at);

CREATE TABLE best_all_time (
    player_id bigint PRIMARY KEY REFERENCES players (id),
    score     integer NOT NULL,
    at        timestamptz NOT NULL
);
CREATE INDEX best_all_time_score ON best_all_time (score DESC, at);

CREATE TABLE best_daily (
    day       date NOT NULL,
    player_id bigint NOT NULL REFERENCES players (id),
    score     integer NOT NULL,
    at        timestamptz NOT NULL,
    PRIMARY KEY (day, player_id)
);
CREATE INDEX best_daily_score ON best_daily (day, score DESC, at);
