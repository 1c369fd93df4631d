#!/usr/bin/env python3
"""Two fixed sync scenarios through the real kevrano-host against the independent service,
each under every feed order and a few page sizes:

  same-names   one subject, chapter, tag (and picture-free question) created under the same
               names on 2 or 3 computers before any has heard of the others, all syncing at
               once; every question must keep its tag everywhere, every later sync succeed,
               the banks agree and the service keep one live entity per name.
  deleted-parent  two banks in step; one deletes a chapter, a subject or a tag while the other
               files a new question into it; the teacher answers what the conflict list shows
               (keep-local, or use-cloud first); within 3 fault-free syncs per computer the
               banks must agree with nothing waiting and the question kept.

  tests/tools/cloud_goal_scenarios.py [--host build/kevrano-host]
"""

import argparse
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cloud_chaos_driver import Computer, Service, question_draft  # noqa: E402

EMPTY_PAGE = {"changes": [], "nextCursor": 0, "hasMore": False}


def outline(bank):
    q = bank.rows("SELECT q.id, q.stem_plain, s.name, c.name, (SELECT group_concat(t.name) FROM question_tags qt "
                  "JOIN tags t ON t.id = qt.tag_id WHERE qt.question_id = q.id) FROM questions q "
                  "JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = q.chapter_id ORDER BY q.id")
    return {"subjects": sorted(bank.rows("SELECT name FROM subjects")),
            "chapters": sorted(bank.rows("SELECT s.name, c.name FROM chapters c JOIN subjects s ON s.id = c.subject_id")),
            "tags": sorted(bank.rows("SELECT name FROM tags")), "questions": q}


def open_rows(bank, kind=None):
    sql = "SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"
    return bank.rows(sql + (" AND conflict_kind = '%s'" % kind if kind else ""))[0][0]


def setup(args, order, page, n):
    service = Service(1)
    service.control("feed", {"order": order})
    service.control("page-size", {"size": page})
    log = []
    banks = []
    for i in range(n):
        bank = Computer("c%d" % i, args.host, service, log)
        if i == 0:
            bank.ok("cloud_register", {"request": {"username": "teacher", "password": "secret-1"}})
        else:
            bank.ok("cloud_login", {"request": {"account": "teacher", "password": "secret-1"}})
        banks.append(bank)
    return service, banks, log


def file_question(bank, subject_name, chapter_name, tag_name, stem):
    s = bank.ok("create_subject", {"name": subject_name})
    c = bank.ok("create_chapter", {"subjectId": s, "name": chapter_name})
    t = bank.ok("create_tag", {"name": tag_name})
    return bank.ok("save_question", {"draft": question_draft(s, c, [t], stem)})["id"]


def same_names(args, order, page, n, tag_names):
    service, banks, log = setup(args, order, page, n)
    faults = []
    for i, bank in enumerate(banks):
        file_question(bank, "数学", "函数", tag_names[i % len(tag_names)], "题%d" % i)
    for i, bank in enumerate(banks):
        if i > 0:
            service.control("force", {"path": "/api/v1/sync/pull", "answers": [{"status": 200, "body": EMPTY_PAGE}]})
        bank.ok("cloud_sync_now")
    syncs = failed = conflicts = 0
    for rnd in range(3):
        for bank in banks:
            answer = bank.call("cloud_sync_now")
            syncs += 1
            if "ok" not in answer:
                failed += 1
                faults.append(("sync failed", bank.name, rnd, answer))
                continue
            conflicts += answer["ok"]["conflictCount"]
            q, qt = bank.rows("SELECT (SELECT COUNT(*) FROM questions), (SELECT COUNT(*) FROM question_tags)")[0]
            if q != qt:
                faults.append(("a question lost its tag", bank.name, rnd, q, qt))
    outlines = [outline(b) for b in banks]
    if any(o != outlines[0] for o in outlines):
        faults.append(("banks differ", [json.dumps(o, ensure_ascii=False) for o in outlines]))
    live = {}
    for e in service.control("entities", {"account": "teacher"})["entities"]:
        if not e["deleted"]:
            live[e["entityKind"]] = live.get(e["entityKind"], 0) + 1
    for kind in ("subject", "chapter"):
        if live.get(kind) != 1:
            faults.append(("live on service", kind, live.get(kind)))
    for b in banks:
        if open_rows(b):
            faults.append(("open conflicts", b.name, open_rows(b)))
    service.stop()
    return {"scenario": "same-names", "computers": n, "tags": tag_names[:n], "feed": order, "page": page,
            "syncs": syncs, "failed": failed, "conflicts": conflicts, "live": live, "faults": faults}


def shared_question(first, second):
    """A question the first bank files and both banks hold; the ids of its subject, chapter and tag on the second."""
    old = file_question(first, "数学", "函数", "易错", "旧题")
    first.ok("cloud_sync_now")
    second.ok("cloud_sync_now")
    subject, chapter, tag = second.rows("SELECT (SELECT id FROM subjects), (SELECT id FROM chapters), (SELECT id FROM tags)")[0]
    return old, subject, chapter, tag


def deleted_parent(args, order, page, parent, policy):
    service, (first, second), log = setup(args, order, page, 2)
    old, subject, chapter, tag = shared_question(first, second)
    # the first bank deletes the parent (and what stands in the way of deleting it there)
    first.ok("move_questions_to_recycle", {"ids": [old]})
    first.ok("permanently_delete_questions", {"ids": [old]})
    f_subject, f_chapter, f_tag = first.rows("SELECT (SELECT id FROM subjects), (SELECT id FROM chapters), (SELECT id FROM tags)")[0]
    if parent in ("chapter", "subject"):
        first.ok("delete_chapter", {"id": f_chapter})
    if parent == "subject":
        first.ok("delete_subject", {"id": f_subject})
    if parent == "tag":
        first.ok("delete_tag", {"id": f_tag})
    new = second.ok("save_question", {"draft": question_draft(subject, chapter, [tag], "新题")})["id"]
    actions = {"keep_local": 0, "use_cloud": 0, "refused": 0}
    faults = []
    messages = []
    syncs = 0
    for rnd in range(3):
        for bank in (first, second):
            for c in bank.ok("list_cloud_sync_conflicts"):
                messages.append((bank.name, c["entityKind"], c["message"]))
                choice = "use_cloud" if policy == "cloud-first" else "keep_local"
                answer = bank.call("resolve_cloud_sync_conflict", {"request": {"id": c["id"], "resolution": choice}})
                if "ok" not in answer:
                    actions["refused"] += 1
                    messages.append((bank.name, "refused", answer["err"]["message"]))
                    choice = "keep_local"
                    answer = bank.call("resolve_cloud_sync_conflict", {"request": {"id": c["id"], "resolution": choice}})
                if "ok" in answer:
                    actions[choice] += 1
            answer = bank.call("cloud_sync_now")
            syncs += 1
            if "ok" not in answer:
                faults.append(("sync failed", bank.name, rnd, answer))
    o1, o2 = outline(first), outline(second)
    if o1 != o2:
        faults.append(("banks differ after 3 syncs each", json.dumps(o1, ensure_ascii=False), json.dumps(o2, ensure_ascii=False)))
    for b in (first, second):
        if open_rows(b):
            faults.append(("still open after 3 syncs each", b.name, open_rows(b), open_rows(b, "deferred_apply")))
        if not b.rows("SELECT 1 FROM questions WHERE id = ?", new):
            faults.append(("new question missing", b.name,
                           any(m[1] == "question" for m in messages if m[0] == b.name)))
    kept = second.rows("SELECT s.name, c.name, (SELECT group_concat(t.name) FROM question_tags qt JOIN tags t ON t.id = qt.tag_id "
                       "WHERE qt.question_id = q.id) FROM questions q JOIN subjects s ON s.id = q.subject_id "
                       "JOIN chapters c ON c.id = q.chapter_id WHERE q.id = ?", new)
    service.stop()
    return {"scenario": "deleted-parent", "parent": parent, "policy": policy, "feed": order, "page": page,
            "syncs": syncs, "teacher": actions, "question_filed_under": kept, "messages": messages, "faults": faults}


def given_up_kept_local(args, order="log", page=500):
    """The computer that never had the question answers its given-up wait with keep-local."""
    service, (first, second), log = setup(args, order, page, 2)
    old, subject, chapter, tag = shared_question(first, second)
    first.ok("move_questions_to_recycle", {"ids": [old]})
    first.ok("permanently_delete_questions", {"ids": [old]})
    first.ok("delete_chapter", {"id": first.rows("SELECT id FROM chapters")[0][0]})
    new = second.ok("save_question", {"draft": question_draft(subject, chapter, [tag], "新题")})["id"]
    steps = []
    for bank in (first, second, first, first):
        steps.append((bank.name, "sync", bank.ok("cloud_sync_now")["message"]))
    listed = first.ok("list_cloud_sync_conflicts")
    steps.append(("c0", "conflicts", [c["message"] for c in listed]))
    for c in listed:
        answer = first.call("resolve_cloud_sync_conflict", {"request": {"id": c["id"], "resolution": "keep_local"}})
        steps.append(("c0", "keep_local", answer.get("err", {}).get("message", "taken")))
    first.ok("cloud_sync_now")
    pushed = [json.loads(r["body"]) for r in log[-1]["service_log"] if r["target"] == "/api/v1/sync/push"]
    steps.append(("c0", "pushed", [(m["entityKind"], m["deleted"]) for b in pushed for m in b["changes"]]))
    second.ok("cloud_sync_now")
    still = bool(second.rows("SELECT 1 FROM questions WHERE id = ?", new))
    steps.append(("c1", "question still there", still, "open conflicts", open_rows(second)))
    service.stop()
    return {"scenario": "given-up-kept-local", "steps": steps, "faults": [] if still else [("question deleted everywhere",)]}


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default=str(Path(__file__).resolve().parent.parent.parent / "build" / "kevrano-host"))
    p.add_argument("--only", default="", help="same-names, deleted-parent or given-up-kept-local")
    a = p.parse_args()
    bad = 0
    if a.only == "given-up-kept-local":
        r = given_up_kept_local(a)
        print(json.dumps(r, ensure_ascii=False, indent=1))
        return
    for order in ("log", "compact", "shuffled"):
        for page in (500, 2, 1):
            if a.only in ("", "same-names"):
                for n in (2, 3):
                    for names in (["易错"], ["Abc", "abc", "ABC"]):
                        r = same_names(a, order, page, n, names)
                        bad += bool(r["faults"])
                        print(json.dumps(r, ensure_ascii=False), flush=True)
            if a.only in ("", "deleted-parent"):
                for parent in ("chapter", "subject", "tag"):
                    for policy in ("keep-local", "cloud-first"):
                        r = deleted_parent(a, order, page, parent, policy)
                        bad += bool(r["faults"])
                        print(json.dumps(r, ensure_ascii=False), flush=True)
    print(json.dumps({"scenarios_with_faults": bad}))


if __name__ == "__main__":
    main()
