#!/usr/bin/env python3
"""Drives teachers' computers (the real kevrano-host, one HOME each) against the independent
cloud service (independent_cloud_service.py) through random edits with shared names and
deletions while the service fails a share of the sync requests; then fault-free passes in
which each teacher settles the conflicts the list shows. Prints one JSON summary per run.

  tests/tools/cloud_chaos_driver.py --host build/kevrano-host --runs 5 --rounds 30 --seed 1

Measured per run: edits, syncs, requests and faults at the service, passes until quiet,
divergent entities across the banks, lost edits, own-echo conflicts, resolutions and raw
database errors ("本地数据库操作失败") met anywhere.
"""

import argparse
import json
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
RAW = "本地数据库操作失败"
GIVEN_UP = "云端内容所依赖的"
KEEP_HOMES = False
STOP_AT_RAW = False
TAG_NAMES = ["甲", "乙", "丙", "丁"]
SUBJECT_NAMES = ["数学", "物理"]
CHAPTER_NAMES = ["函数", "几何"]


class Service:
    def __init__(self, seed):
        self.proc = subprocess.Popen([sys.executable, str(HERE / "independent_cloud_service.py"), "--seed", str(seed)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = json.loads(self.proc.stdout.readline())["port"]
        self.url = "http://127.0.0.1:%d" % self.port

    def control(self, what, body=None):
        data = json.dumps(body or {}).encode()
        req = urllib.request.Request(self.url + "/_double/" + what, data=data,
                                     headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(req, timeout=10) as answer:
            text = answer.read()
            return json.loads(text) if text else {}

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Computer:
    def __init__(self, name, host, service, log):
        self.name = name
        self.host = host
        if KEEP_HOMES:  # left behind for a look at the bank afterwards
            self.home = type("Kept", (), {"name": tempfile.mkdtemp(prefix="kevrano-chaos-")})()
        else:
            self.home = tempfile.TemporaryDirectory(prefix="kevrano-chaos-")
        self.log = log
        self.service = service
        self.raw_errors = []
        self.data_root = Path(self.ok("app_initialize")["dataRoot"])
        self.ok("set_cloud_api_url", {"apiBaseUrl": service.url})

    def call(self, cmd, args=None):
        line = json.dumps({"cmd": cmd, "args": args or {}}, ensure_ascii=False) + "\n"
        env = {k: v for k, v in os.environ.items() if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR")}
        env["HOME"] = self.home.name
        run = subprocess.run([self.host], input=line, capture_output=True, text=True, env=env, timeout=120)
        answer = json.loads(run.stdout.strip().splitlines()[-1]) if run.stdout.strip() else {"err": {"code": "NO_ANSWER",
                                                                                                        "message": run.stderr[-300:]}}
        if RAW in json.dumps(answer, ensure_ascii=False):
            self.raw_errors.append({"cmd": cmd, "args": args, "answer": answer, "home": self.home.name})
            if STOP_AT_RAW:
                raise SystemExit("raw database error on %s (%s): %s" % (self.name, self.home.name, json.dumps(answer, ensure_ascii=False)))
        self.log.append({"computer": self.name, "cmd": cmd, "args": args, "answer": answer,
                         "service_log": self.service.control("log")["requests"] if cmd == "cloud_sync_now" else None})
        if cmd == "cloud_sync_now":
            self.service.control("log/clear")
        return answer

    def ok(self, cmd, args=None):
        answer = self.call(cmd, args)
        if "ok" not in answer:
            raise RuntimeError("%s %s: %s" % (self.name, cmd, json.dumps(answer, ensure_ascii=False)))
        return answer["ok"]

    def db(self):
        return sqlite3.connect(str(self.data_root / "database" / "kevrano.sqlite3"))

    def rows(self, sql, *params):
        with self.db() as c:
            return c.execute(sql, params).fetchall()


def slot(html, plain):
    return {"schemaVersion": 1, "html": html, "plainText": plain}


def question_draft(subject, chapter, tags, stem, qid=None, base=None, option_ids=None):
    option_ids = option_ids or [None, None]
    options = [{"id": option_ids[i] or _uuid(), "position": i, "content": slot("<p>%s</p>" % t, t)}
               for i, t in enumerate("AB")]
    draft = {"type": "single_choice", "stem": slot("<p>%s</p>" % stem, stem), "options": options,
             "answer": slot("<p>A</p>", "A"), "explanation": slot("", ""), "subjectId": subject,
             "chapterId": chapter, "tagIds": tags}
    if qid:
        draft["questionId"] = qid
        draft["baseContentVersion"] = base
    return draft


def _uuid():
    import uuid
    return str(uuid.uuid4())


class Run:
    def __init__(self, args, seed):
        self.args = args
        self.seed = seed
        self.rng = random.Random(seed)
        self.log = []
        self.service = Service(seed)
        self.banks = []
        self.edits = 0
        self.refused_edits = 0
        self.syncs = 0
        self.failed_syncs = 0
        self.stems = {}            # question id -> list of (order, computer, stem) edits
        self.deleted_questions = {}  # question id -> computer that deleted it
        self.created = set()
        self.conflicts_seen = []   # (computer, conflict record, local, remote)
        self.resolutions = {"keep_local": 0, "use_cloud": 0, "refused": 0}
        self.order = 0

    # ---- edits ----

    def pick(self, bank, sql):
        rows = bank.rows(sql + " ORDER BY id")
        return self.rng.choice(rows) if rows else None

    def some_tags(self, bank):
        tags = [t for (t,) in bank.rows("SELECT id FROM tags ORDER BY id")]
        return self.rng.sample(tags, min(len(tags), self.rng.randint(0, 2)))

    def edit(self, bank):
        r = self.rng
        what = r.choice(["create_tag", "rename_tag", "delete_tag", "create_subject", "create_chapter",
                         "delete_chapter", "delete_subject", "rename_chapter", "new_question", "new_question",
                         "edit_question", "edit_question", "delete_question"])
        self.edits += 1
        self.order += 1
        answer = None
        if what == "create_tag":
            answer = bank.call("create_tag", {"name": r.choice(TAG_NAMES)})
        elif what == "rename_tag":
            t = self.pick(bank, "SELECT id FROM tags")
            if t:
                answer = bank.call("update_tag", {"id": t[0], "name": r.choice(TAG_NAMES)})
        elif what == "delete_tag":
            t = self.pick(bank, "SELECT id FROM tags")
            if t:
                answer = bank.call("delete_tag", {"id": t[0]})
        elif what == "create_subject":
            answer = bank.call("create_subject", {"name": r.choice(SUBJECT_NAMES)})
        elif what == "create_chapter":
            s = self.pick(bank, "SELECT id FROM subjects")
            if s:
                answer = bank.call("create_chapter", {"subjectId": s[0], "name": r.choice(CHAPTER_NAMES)})
        elif what == "rename_chapter":
            c = self.pick(bank, "SELECT id FROM chapters")
            if c:
                answer = bank.call("update_chapter", {"id": c[0], "name": r.choice(CHAPTER_NAMES)})
        elif what == "delete_chapter":
            c = self.pick(bank, "SELECT id FROM chapters")
            if c:
                answer = bank.call("delete_chapter", {"id": c[0]})
        elif what == "delete_subject":
            s = self.pick(bank, "SELECT id FROM subjects")
            if s:
                answer = bank.call("delete_subject", {"id": s[0]})
        elif what == "new_question":
            c = self.pick(bank, "SELECT subject_id, id FROM chapters")
            if c is None:
                s = bank.call("create_subject", {"name": r.choice(SUBJECT_NAMES)})
                if "ok" not in s:
                    s = {"ok": bank.rows("SELECT id FROM subjects LIMIT 1")[0][0]}
                ch = bank.call("create_chapter", {"subjectId": s["ok"], "name": r.choice(CHAPTER_NAMES)})
                c = (s["ok"], ch.get("ok")) if "ok" in ch else self.pick(bank, "SELECT subject_id, id FROM chapters")
            tags = self.some_tags(bank)
            stem = "题%d-%s" % (self.order, bank.name)
            answer = bank.call("save_question", {"draft": question_draft(c[0], c[1], tags, stem)})
            if "ok" in answer:
                qid = answer["ok"]["id"]
                self.created.add(qid)
                self.stems[qid] = [(self.order, bank.name, stem)]
        elif what == "edit_question":
            q = self.pick(bank, "SELECT id, subject_id, chapter_id, content_version FROM questions WHERE deleted_at_ms IS NULL")
            if q:
                opts = [o[0] for o in bank.rows("SELECT id FROM question_options WHERE question_id = ? ORDER BY position", q[0])]
                tags = [t[0] for t in bank.rows("SELECT tag_id FROM question_tags WHERE question_id = ? ORDER BY tag_id", q[0])]
                if r.random() < 0.5:
                    tags = self.some_tags(bank)
                stem = "改%d-%s" % (self.order, bank.name)
                answer = bank.call("save_question", {"draft": question_draft(q[1], q[2], tags, stem, q[0], q[3],
                                                                             opts if len(opts) == 2 else None)})
                if "ok" in answer:
                    self.stems.setdefault(q[0], []).append((self.order, bank.name, stem))
        elif what == "delete_question":
            q = self.pick(bank, "SELECT id FROM questions")
            if q:
                bank.call("move_questions_to_recycle", {"ids": [q[0]]})
                answer = bank.call("permanently_delete_questions", {"ids": [q[0]]})
                if "ok" in answer:
                    self.deleted_questions[q[0]] = bank.name
        if answer is not None and "ok" not in answer:
            self.refused_edits += 1

    def sync(self, bank):
        self.syncs += 1
        answer = bank.call("cloud_sync_now")
        if "ok" not in answer:
            self.failed_syncs += 1
        return answer

    # ---- settling ----

    def settle(self, bank):
        moved = False
        listed = bank.ok("list_cloud_sync_conflicts")
        for c in listed:
            moved = True
            if c["message"].startswith(GIVEN_UP) and self.args.given_up == "wait":
                continue  # completes by itself once its parent is back
            rows = bank.rows("SELECT local_payload_json, remote_payload_json, conflict_kind FROM cloud_sync_conflicts WHERE id = ?", c["id"])
            self.conflicts_seen.append({"computer": bank.name, "conflict": c, "row": rows[0] if rows else None})
            choice = self.rng.choice(["keep_local", "use_cloud"])
            answer = bank.call("resolve_cloud_sync_conflict", {"request": {"id": c["id"], "resolution": choice}})
            if "ok" not in answer and choice == "use_cloud":
                self.resolutions["refused"] += 1
                choice = "keep_local"
                answer = bank.call("resolve_cloud_sync_conflict", {"request": {"id": c["id"], "resolution": choice}})
            if "ok" in answer:
                self.resolutions[choice] += 1
        result = self.sync(bank)
        if "ok" in result:
            moved = moved or result["ok"]["pulledCount"] != 0 or result["ok"]["uploadedCount"] != 0
        else:
            moved = True
        return moved

    # ---- measuring ----

    def outline(self, bank):
        subjects = sorted(n for (n,) in bank.rows("SELECT name FROM subjects"))
        chapters = sorted("%s/%s" % r for r in bank.rows(
            "SELECT s.name, c.name FROM chapters c JOIN subjects s ON s.id = c.subject_id"))
        tags = sorted(n for (n,) in bank.rows("SELECT name FROM tags"))
        questions = {}
        for qid, stem, subject, chapter, deleted in bank.rows(
                "SELECT q.id, q.stem_plain, s.name, c.name, q.deleted_at_ms IS NOT NULL FROM questions q "
                "JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = q.chapter_id"):
            tagnames = sorted(n for (n,) in bank.rows(
                "SELECT t.name FROM question_tags qt JOIN tags t ON t.id = qt.tag_id WHERE qt.question_id = ?", qid))
            questions[qid] = (stem, subject, chapter, tuple(tagnames), deleted)
        return {"subjects": subjects, "chapters": chapters, "tags": tags, "questions": questions}

    def divergence(self, outlines):
        first = outlines[0]
        n = 0
        details = []
        for o in outlines[1:]:
            for kind in ("subjects", "chapters", "tags"):
                a, b = list(first[kind]), list(o[kind])
                for x in set(a) | set(b):
                    if a.count(x) != b.count(x):
                        n += 1
                        details.append((kind, x, a.count(x), b.count(x)))
            qa, qb = first["questions"], o["questions"]
            for q in set(qa) | set(qb):
                if qa.get(q) != qb.get(q):
                    n += 1
                    details.append(("question", q, qa.get(q), qb.get(q)))
        return n, details

    def lost_edits(self, outline):
        """A question nobody deleted that is gone, or whose last edit was dropped although no
        conflict was ever shown for it."""
        conflicted = {c["conflict"]["entityId"] for c in self.conflicts_seen}
        lost = []
        for qid, edits in self.stems.items():
            have = outline["questions"].get(qid)
            if have is None:
                if qid not in self.deleted_questions:
                    lost.append(("question gone", qid, edits[-1]))
                continue
            stems = [e[2] for e in edits]
            if have[0] not in stems:
                lost.append(("stem unknown", qid, have[0], stems))
            elif qid not in conflicted and have[0] != stems[-1]:
                lost.append(("later edit dropped", qid, have[0], stems))
        return lost

    def pushed_hashes(self):
        """(computer, kind, contentHash) of every mutation a computer sent, whatever became of it."""
        sent = set()
        for e in self.log:
            for r in e.get("service_log") or []:
                if r["target"] == "/api/v1/sync/push" and r["body"]:
                    for m in json.loads(r["body"]).get("changes", []):
                        sent.add((e["computer"], m["entityKind"], m["contentHash"]))
        return sent

    def echo_conflicts(self):
        """Conflicts whose cloud side is content this same computer had sent (its own echo)."""
        sent = self.pushed_hashes()
        echoes = []
        for c in self.conflicts_seen:
            if not c["row"]:
                continue
            remote = json.loads(c["row"][1])
            mine = (c["computer"], c["conflict"]["entityKind"], remote["contentHash"]) in sent
            others = any((o.name, c["conflict"]["entityKind"], remote["contentHash"]) in sent
                         for o in self.banks if o.name != c["computer"])
            if mine and not others:
                echoes.append(c)
        return echoes

    def go(self):
        a = self.args
        for i in range(a.banks):
            bank = Computer("c%d" % i, a.host, self.service, self.log)
            if i == 0:
                bank.ok("cloud_register", {"request": {"username": "teacher", "password": "secret-1"}})
            else:
                bank.ok("cloud_login", {"request": {"account": "teacher", "password": "secret-1"}})
            self.banks.append(bank)
        self.service.control("page-size", {"size": a.page_size})
        self.service.control("feed", {"order": a.feed})
        self.service.control("chaos", {"rate": a.fault_rate, "seed": self.seed, "late_ms": a.late_ms,
                                       **({"faults": a.faults.split(",")} if a.faults else {})})
        for _ in range(a.rounds):
            for bank in self.banks:
                for _ in range(self.rng.randint(1, a.edits)):
                    self.edit(bank)
                if self.rng.random() < a.resolve_share:
                    self.settle(bank)  # the teacher answers the list now and then, faults still on
                else:
                    self.sync(bank)
        stats = self.service.control("chaos/stats")
        self.service.control("chaos", {"rate": 0})
        passes = 0
        while passes < a.passes:
            passes += 1
            moved = False
            for bank in self.banks:
                moved = self.settle(bank) or moved
            if not moved:
                break
        quiet = not moved
        outlines = [self.outline(b) for b in self.banks]
        divergent, details = self.divergence(outlines)
        lost = self.lost_edits(outlines[0])
        echoes = self.echo_conflicts()
        open_rows = sum(b.rows("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL")[0][0]
                        for b in self.banks)
        sync_requests = sum(v for k, v in stats["requests"].items() if k.startswith("/api/v1/sync/p"))
        summary = {
            "seed": self.seed, "given_up": a.given_up, "banks": a.banks, "rounds": a.rounds, "feed": a.feed, "page_size": a.page_size,
            "edits": self.edits, "refused_edits": self.refused_edits, "syncs": self.syncs,
            "failed_syncs": self.failed_syncs, "sync_requests": sync_requests,
            "failed_requests": stats["failed"], "disturbed_requests": stats["disturbed"],
            "failed_share": round(stats["failed"] / max(1, sync_requests), 3), "faults": stats["faults"],
            "passes": passes, "quiet": quiet, "divergent": divergent, "lost_edits": len(lost),
            "echo_conflicts": len(echoes), "conflicts": len(self.conflicts_seen), "resolutions": self.resolutions,
            "open_at_end": open_rows, "raw_errors": sum(len(b.raw_errors) for b in self.banks),
            "questions": len(outlines[0]["questions"]),
        }
        evidence = {"homes": {b.name: b.home.name for b in self.banks},
                    "service_entities": self.service.control("entities", {"account": "teacher"})["entities"],
                    "divergence": details[:20], "lost": lost[:20],
                    "echoes": [[e["computer"], e["conflict"]] for e in echoes[:10]],
                    "raw": [e for b in self.banks for e in b.raw_errors][:10],
                    "conflict_messages": sorted({c["conflict"]["message"] for c in self.conflicts_seen})}
        return summary, evidence

    def close(self):
        self.service.stop()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default=str(HERE.parent.parent / "build" / "kevrano-host"))
    p.add_argument("--runs", type=int, default=1)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--banks", type=int, default=3)
    p.add_argument("--rounds", type=int, default=10)
    p.add_argument("--edits", type=int, default=4, help="at most this many edits per computer and round")
    p.add_argument("--fault-rate", type=float, default=0.3)
    p.add_argument("--faults", default="", help="comma list of fault names (default: all but late)")
    p.add_argument("--late-ms", type=int, default=31000)
    p.add_argument("--feed", default="log", choices=["log", "compact", "shuffled"])
    p.add_argument("--page-size", type=int, default=500)
    p.add_argument("--passes", type=int, default=5)
    p.add_argument("--resolve-share", type=float, default=0.3, help="share of the syncs before which the teacher settles the list")
    p.add_argument("--given-up", default="resolve", choices=["resolve", "wait"],
                   help="whether the teacher answers a given-up deferred apply or leaves it to complete")
    p.add_argument("--evidence", help="folder for each run's evidence and command log")
    p.add_argument("--keep-homes", action="store_true", help="leave every computer's HOME behind")
    p.add_argument("--stop-at-raw", action="store_true", help="stop at the first raw database error")
    a = p.parse_args()
    global KEEP_HOMES, STOP_AT_RAW
    KEEP_HOMES, STOP_AT_RAW = a.keep_homes, a.stop_at_raw
    for i in range(a.runs):
        run = Run(a, a.seed + i)
        try:
            summary, evidence = run.go()
        finally:
            run.close()
        print(json.dumps(summary, ensure_ascii=False), flush=True)
        if a.evidence:
            Path(a.evidence).mkdir(parents=True, exist_ok=True)
            Path(a.evidence, "run-%d.json" % run.seed).write_text(
                json.dumps({"summary": summary, "evidence": evidence}, ensure_ascii=False, indent=1, default=str))
            Path(a.evidence, "run-%d.log.jsonl" % run.seed).write_text(
                "\n".join(json.dumps(e, ensure_ascii=False, default=str) for e in run.log))


if __name__ == "__main__":
    main()
