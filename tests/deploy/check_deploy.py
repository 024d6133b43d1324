#!/usr/bin/python3
"""Checks the fleet files of deploy/ as far as a machine without a cluster or a container engine
can: every YAML document parses; the Fleet, its autoscaler and the lobby agree with each other and
with the programs (each flag they pass is one the program's --help lists, each variable one the
source reads, the ports match); the image recipe builds the program it starts, from the Debian
packages scripts/deps.sh installs, and keeps a package for every shared library the program
needs.

    check_deploy.py SOURCE_DIR [SERVER_BINARY [LOBBY_BINARY]]
"""
import os
import re
import subprocess
import sys

import yaml

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def load(path):
    with open(path) as f:
        return [d for d in yaml.safe_load_all(f) if d is not None]


def flags_of(binary):
    out = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=30).stdout
    return set(re.findall(r"^\s+(--[a-z0-9-]+)", out, re.M))


def arg_flags(args):
    return [a for a in args if isinstance(a, str) and a.startswith("--")]


def arg_value(args, flag):
    for i, a in enumerate(args):
        if a == flag and i + 1 < len(args):
            return args[i + 1]
    return None


def source_reads(src, name):
    for root, _, files in os.walk(os.path.join(src, "server")):
        for f in files:
            if f.endswith((".cpp", ".h")):
                with open(os.path.join(root, f)) as fh:
                    if '"%s"' % name in fh.read():
                        return True
    return False


def deps_packages(src):
    text = open(os.path.join(src, "scripts", "deps.sh")).read()
    return set(re.findall(r"[a-z0-9][a-z0-9.+-]+", " ".join(re.findall(r"packages\+?=\(([^)]*)\)", text, re.S))))


def containerfile_stages(path):
    stages, cur = [], None
    lines = open(path).read().replace("\\\n", " ").splitlines()
    for line in lines:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        if word == "FROM":
            cur = {"from": rest, "run": [], "entrypoint": None, "expose": [], "copy": []}
            stages.append(cur)
        elif cur is not None:
            if word == "RUN":
                cur["run"].append(rest)
            elif word == "ENTRYPOINT":
                cur["entrypoint"] = yaml.safe_load(rest)
            elif word == "EXPOSE":
                cur["expose"] += rest.split()
            elif word == "COPY":
                cur["copy"].append(rest)
    return stages


def apt_installs(run_lines):
    pkgs = set()
    for r in run_lines:
        for part in r.split("&&"):
            m = re.search(r"apt-get install (.*)", part)
            if m:
                pkgs |= {w for w in m.group(1).split() if not w.startswith("-")}
    return pkgs


def needed_packages(binary):
    """The Debian packages of the shared libraries a program links itself (their own needs come
    with them as the packages' dependencies), less the ones every Debian image has (the C and C++
    runtimes) and the sanitizers' of a debug build."""
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", subprocess.run(["readelf", "-d", binary], capture_output=True,
                                                               text=True, timeout=30).stdout))
    out = subprocess.run(["ldd", binary], capture_output=True, text=True, timeout=30).stdout
    pkgs = set()
    for soname, path in re.findall(r"^\s*(\S+) => (/\S+)", out, re.M):
        if soname not in needed:
            continue
        real = os.path.realpath(path)
        for p in (path, real):
            q = subprocess.run(["dpkg", "-S", p], capture_output=True, text=True)
            if q.returncode == 0:
                pkgs.add(q.stdout.split(":")[0])
                break
    return pkgs - {"libc6", "libstdc++6", "libgcc-s1", "libasan8", "libubsan1"}


def main():
    src = sys.argv[1]
    server = sys.argv[2] if len(sys.argv) > 2 else None
    lobby = sys.argv[3] if len(sys.argv) > 3 else None
    deploy = os.path.join(src, "deploy")

    docs = {}
    for name in sorted(os.listdir(deploy)):
        if name.endswith(".yaml"):
            try:
                docs[name] = load(os.path.join(deploy, name))
            except yaml.YAMLError as e:
                check(False, "%s does not parse: %s" % (name, e))
    by_kind = {}
    for name, ds in docs.items():
        for d in ds:
            check(isinstance(d, dict) and "apiVersion" in d and "kind" in d, "%s: a document without kind" % name)
            by_kind.setdefault(d.get("kind"), []).append(d)

    fleets = by_kind.get("Fleet", [])
    if check(len(fleets) == 1, "one Fleet"):
        fleet = fleets[0]
        check(fleet["apiVersion"] == "agones.dev/v1", "Fleet apiVersion")
        gs = fleet["spec"]["template"]["spec"]
        check(gs["health"]["periodSeconds"] == 2, "health every 2 s")
        check(not gs["health"].get("disabled", False), "health on")
        counters = gs.get("counters", {})
        check({"rooms", "players"} <= set(counters), "counters rooms and players")
        pod = gs["template"]["spec"]
        containers = pod["containers"]
        check(len(containers) == 1, "one container")
        c = containers[0]
        args = c.get("args", [])
        port = arg_value(args, "--port")
        check(port is not None and int(port) == gs["ports"][0]["containerPort"], "the game port is the listening port")
        check(arg_value(args, "--listen") == "0.0.0.0", "listens beyond the pod's loopback")
        check("--fleet" in args, "talks to the SDK")
        drain = arg_value(args, "--drain-seconds")
        check(drain is not None and pod["terminationGracePeriodSeconds"] > int(drain),
              "the pod's grace period outlasts the drain")
        rooms = arg_value(args, "--max-rooms")
        check(rooms is not None and int(rooms) == counters["rooms"]["capacity"], "the rooms counter's capacity")
        capacity = arg_value(args, "--room-capacity")
        check(capacity is not None and int(capacity) * int(rooms) >= counters["players"]["capacity"],
              "the players counter's capacity fits in the rooms")
        for e in c.get("env", []):
            if e["name"].startswith("QS_"):
                check(source_reads(src, e["name"]), "the server reads %s" % e["name"])
            check("value" not in e or "PASSWORD" not in e["name"].upper(), "no password in the Fleet")
        if server:
            known = flags_of(server)
            for f in arg_flags(args):
                check(f in known, "quorlsnake-server --help lists %s" % f)

        autos = by_kind.get("FleetAutoscaler", [])
        if check(len(autos) == 1, "one FleetAutoscaler"):
            a = autos[0]["spec"]
            check(a["fleetName"] == fleet["metadata"]["name"], "the autoscaler scales the Fleet")
            pol = a["policy"]
            check(pol["type"] == "Counter" and pol["counter"]["key"] in counters, "scaled on a counter of the Fleet")
            check(pol["counter"]["bufferSize"] < pol["counter"]["maxCapacity"], "buffer below the maximum")
            check(pol["counter"]["minCapacity"] >= pol["counter"]["bufferSize"], "minimum holds the buffer")

    for d in by_kind.get("Deployment", []):
        c = d["spec"]["template"]["spec"]["containers"][0]
        args = c.get("args", [])
        if lobby and c["name"] == "quorlsnake-lobby":
            known = flags_of(lobby)
            for f in arg_flags(args):
                check(f in known, "quorlsnake-lobby --help lists %s" % f)
        for e in c.get("env", []):
            if e["name"].startswith("QS_"):
                check(source_reads(src, e["name"]), "the lobby reads %s" % e["name"])

    stages = containerfile_stages(os.path.join(deploy, "Containerfile"))
    if check(len(stages) == 2, "two stages in the Containerfile"):
        build, image = stages
        have = deps_packages(src)
        for p in apt_installs(build["run"]):
            check(p in have, "the image builds with %s, which scripts/deps.sh does not install" % p)
        check(any("--target quorlsnake-server" in r for r in build["run"]), "the build stage builds the server")
        entry = image["entrypoint"]
        check(entry and entry[0] == "/usr/local/bin/quorlsnake-server", "the image starts the server")
        if fleets:
            check(str(fleets[0]["spec"]["template"]["spec"]["ports"][0]["containerPort"]) in image["expose"],
                  "the image exposes the Fleet's port")
        if server:
            runtime = apt_installs(image["run"])
            for p in needed_packages(server):
                # A -dev package on this machine is the runtime library's package in the image.
                check(p in runtime, "the server needs %s, which the image does not install" % p)

    if failures:
        for f in failures:
            print("FAIL " + f)
        print("deploy/: %d checks failed" % len(failures))
        return 1
    print("deploy/: every check holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
