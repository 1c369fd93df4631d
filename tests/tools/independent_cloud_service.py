#!/usr/bin/env python3
"""A cloud service for the question bank's sync, written apart from the project's double.

It behaves the way a real service may: it never checks names (two live tags of one name are
fine), takes children of deleted parents, keeps revisions per entity and a change feed whose
order it chooses itself. On top of that it fails requests on purpose, by a seeded random
switch (`chaos`) or by answers queued for one path (`force`), so that a test can measure what
the client makes of a service that loses answers, applies pushes twice and serves pages twice.

Loopback only. Started with no arguments it prints {"port": N} on one line and serves until
its input closes. The control interface lives under /_double/ (the same entry points the C++
fixture `CloudDouble` drives, where the two overlap):

  force {path, answers: [{status, body} | {cut: before|inside} | {delay: ms} | {hold: name}]}, force/clear
  release {name}           held   (a held request waits, untaken, until its name is released)
  push-mode {mode: "twice"} (every push taken twice) or {} (normal)
  page-size {size}         feed {order: log|compact|shuffled}  (or INDEPENDENT_SERVICE_FEED,
                           INDEPENDENT_SERVICE_PAGE_SIZE in the environment)
  chaos {rate, seed, faults: [...], late_ms}     chaos/stats
  entities {account}       publish {account, entityKind, entityId, payload}
  withdraw {account, entityKind, entityId}       log, log/clear, state
"""

import argparse
import hashlib
import json
import os
import random
import secrets
import socket
import sys
import threading
import time
import uuid
from decimal import Decimal
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KINDS = ("question_type", "subject", "chapter", "tag", "resource", "question")
EMPTY_DIGEST = hashlib.sha256(b"").hexdigest()
PULL = "/api/v1/sync/pull"
PUSH = "/api/v1/sync/push"

# Faults the chaos switch may pick. "Failing" ones make the client's request fail; the others
# disturb the service's side only (the request itself succeeds).
FAILING = {
    "error_before",   # 500 with an error reply, nothing done
    "error_after",    # the push is applied, then 500
    "cut_before",     # the connection closes before any answer, nothing done
    "cut_inside",     # the push is applied, the answer breaks off half-way
    "late",           # the push is applied, the answer comes after the client's time-out
    "late_apply",     # held past the time-out, then applied (after the client gave up)
}
DISTURBING = {
    "twice",          # a push is applied twice (two revisions of one content), answered by the second
    "twice_first",    # the same, answered by the first
    "page_twice",     # the page's entities go into the feed once more
    "expire",         # the access token is dropped: 401, the client refreshes and sends again
}
PUSH_FAULTS = ["error_before", "error_after", "cut_before", "cut_inside", "twice", "twice_first", "expire"]
PULL_FAULTS = ["error_before", "cut_before", "cut_inside", "page_twice", "expire"]


def canonical(value):
    """The digest text: compact, keys sorted by their UTF-8 bytes, non-ASCII as itself."""
    if isinstance(value, dict):
        items = sorted(value.items(), key=lambda kv: kv[0].encode("utf-8"))
        return "{" + ",".join(canonical_string(k) + ":" + canonical(v) for k, v in items) + "}"
    if isinstance(value, list):
        return "[" + ",".join(canonical(v) for v in value) + "]"
    if isinstance(value, str):
        return canonical_string(value)
    if value is True:
        return "true"
    if value is False:
        return "false"
    if value is None:
        return "null"
    if isinstance(value, int):
        return str(value)
    return canonical_float(value)


def canonical_string(text):
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif code < 0x20:
            out.append({8: "\\b", 9: "\\t", 10: "\\n", 12: "\\f", 13: "\\r"}.get(code, "\\u%04x" % code))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def canonical_float(x):
    if x == 0:
        return "0.0"
    sign = "-" if x < 0 else ""
    shortest = Decimal(repr(abs(x))).normalize()
    digits = "".join(str(d) for d in shortest.as_tuple().digits)
    exponent = len(digits) - 1 + shortest.as_tuple().exponent
    if 1e-5 <= abs(x) < 1e16:
        text = format(shortest, "f")
        return sign + (text if "." in text else text + ".0")
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return sign + mantissa + "e" + ("+" if exponent >= 0 else "-") + str(abs(exponent))


def digest(payload):
    if payload is None:
        return EMPTY_DIGEST
    return hashlib.sha256(canonical(payload).encode("utf-8")).hexdigest()


def error_body(code, message):
    return {"error": {"code": code, "message": message}}


class Account:
    def __init__(self, username, password, email):
        self.user = {
            "id": str(uuid.uuid4()),
            "username": username,
            "email": email,
            "created_at": datetime.now(timezone.utc).isoformat(),
        }
        self.password = password
        self.entities = {}   # (kind, id) -> entity record (the current state)
        self.feed = []       # entries in cursor order: {"cursor", "key", "state"}
        self.pending = []    # keys changed but not yet in the feed (shuffled order)


class Service:
    def __init__(self, seed):
        self.lock = threading.RLock()
        self.accounts = {}       # username -> Account
        self.access = {}         # access token -> username
        self.refresh = {}        # refresh token -> username
        self.cursor = 0          # one counter for all feeds: positions only grow
        self.page_size = 500
        self.order = "log"
        self.forced = {}         # path -> list of answers
        self.holds = {}          # name -> threading.Event set by its release
        self.waiting = []        # names of the requests held right now
        self.push_mode = None
        self.log = []
        self.connections = 0
        self.chaos = {"rate": 0.0, "faults": None, "late_ms": 31000}
        self.rng = random.Random(seed)
        self.stats = {"requests": {}, "failed": 0, "disturbed": 0, "faults": {}}

    # ---- accounts ----

    def issue(self, account):
        access = secrets.token_hex(16)
        refresh = secrets.token_hex(24)
        self.access[access] = account.user["username"]
        self.refresh[refresh] = account.user["username"]
        return {
            "user": account.user,
            "access_token": access,
            "refresh_token": refresh,
            "refresh_expires_at": "2099-01-01T00:00:00Z",
        }

    def find_account(self, name):
        if name in self.accounts:
            return self.accounts[name]
        for a in self.accounts.values():
            if a.user["email"] and a.user["email"] == name:
                return a
        return None

    # ---- entities and feed ----

    def snapshot(self, e):
        return {
            "entityKind": e["kind"],
            "entityId": e["id"],
            "revision": e["revision"],
            "changeCursor": max(e["cursor"], 1),  # an entity still on its way to the feed
            "deleted": e["deleted"],
            "payload": e["payload"],
            "contentHash": e["hash"],
        }

    def record_change(self, account, key):
        if self.order == "shuffled":
            if key not in account.pending:
                account.pending.append(key)
            return
        self.append_to_feed(account, key)

    def append_to_feed(self, account, key):
        self.cursor += 1
        e = account.entities[key]
        e["cursor"] = self.cursor
        if self.order in ("compact", "shuffled"):
            account.feed = [f for f in account.feed if f["key"] != key]
        account.feed.append({"cursor": self.cursor, "key": key, "state": self.snapshot(e)})

    def publish_pending(self, account):
        keys = account.pending
        account.pending = []
        self.rng.shuffle(keys)
        for key in keys:
            self.append_to_feed(account, key)

    def write(self, account, kind, entity_id, deleted, payload, content_hash):
        key = (kind, entity_id)
        e = account.entities.get(key)
        if e is None:
            e = {"kind": kind, "id": entity_id, "revision": 0, "cursor": 0}
            account.entities[key] = e
        e["revision"] += 1
        e["deleted"] = deleted
        e["payload"] = None if deleted else payload
        e["hash"] = content_hash
        self.record_change(account, key)
        return e

    def apply_mutation(self, account, m, again=False):
        """One mutation: applied when its base is the current revision (or it says nothing
        new), a conflict otherwise. `again` takes it whatever its base (a push taken twice)."""
        kind, entity_id = m["entityKind"], m["entityId"]
        deleted = bool(m["deleted"])
        payload = None if deleted else m.get("payload")
        key = (kind, entity_id)
        cur = account.entities.get(key)
        if cur is None or again or m["baseRevision"] == cur["revision"]:
            if cur is not None and not again and cur["deleted"] == deleted and cur["hash"] == m["contentHash"]:
                return "applied", cur
            return "applied", self.write(account, kind, entity_id, deleted, payload, m["contentHash"])
        if cur["deleted"] == deleted and cur["hash"] == m["contentHash"]:
            return "applied", cur
        return "conflict", cur

    def check_push(self, body):
        if not isinstance(body, dict) or not isinstance(body.get("changes"), list):
            return "推送内容无效。"
        seen = set()
        for m in body["changes"]:
            if not isinstance(m, dict):
                return "推送内容无效。"
            for name, kind in (("mutationId", str), ("entityKind", str), ("entityId", str),
                               ("baseRevision", int), ("deleted", bool), ("contentHash", str)):
                if not isinstance(m.get(name), kind):
                    return "推送内容缺少 %s。" % name
            if m["entityKind"] not in KINDS:
                return "未知的实体类型。"
            if m["mutationId"] in seen:
                return "重复的请求标识。"
            seen.add(m["mutationId"])
            payload = None if m["deleted"] else m.get("payload")
            if (payload is None) != m["deleted"]:
                return "推送内容与删除标记不一致。"
            if digest(payload) != m["contentHash"]:
                return "推送内容摘要不一致：%s" % m["entityId"]
        return None

    def push(self, account, body, mode):
        results = []
        for m in body["changes"]:
            status, cur = self.apply_mutation(account, m)
            answer = (status, self.snapshot(cur))
            if mode in ("twice", "twice_first") and status == "applied":
                _, cur = self.apply_mutation(account, m, again=True)
                if mode == "twice":
                    answer = (status, self.snapshot(cur))
            results.append({"mutationId": m["mutationId"], "status": answer[0], "current": answer[1]})
        return {"results": results}

    def pull(self, account, cursor, limit, twice):
        if account.pending:
            self.publish_pending(account)
        size = max(1, min(limit, self.page_size))
        later = [f for f in account.feed if f["cursor"] > cursor]
        page = later[:size]
        changes = [dict(f["state"], changeCursor=f["cursor"]) for f in page]
        next_cursor = page[-1]["cursor"] if page else max(cursor, 0)
        answer = {"changes": changes, "nextCursor": next_cursor, "hasMore": len(later) > len(page)}
        if twice:
            for f in page:
                self.append_to_feed(account, f["key"])
        return answer

    def active_counts(self, account):
        live = [e for e in account.entities.values() if not e["deleted"]]
        return {"activeEntityCount": len(live), "activeQuestionCount": sum(1 for e in live if e["kind"] == "question")}

    def trace(self, method, target, body, status, answer, fault):
        """One line per sync exchange into INDEPENDENT_SERVICE_TRACE, for reading a run afterwards."""
        path = os.environ.get("INDEPENDENT_SERVICE_TRACE")
        if not path or not target.startswith("/api/v1/sync/p"):
            return
        def brief(e):
            payload = e.get("payload") or {}
            return [e["entityKind"], e["entityId"], e.get("revision", e.get("baseRevision")), e["deleted"],
                    payload.get("name"), payload.get("subjectId")]
        line = {"request": method + " " + target, "fault": fault, "status": status}
        if isinstance(body, dict) and "changes" in body:
            line["sent"] = [brief(m) for m in body["changes"]]
        if isinstance(answer, dict) and "changes" in answer:
            line["served"] = [brief(e) for e in answer["changes"]]
        if isinstance(answer, dict) and "results" in answer:
            line["results"] = [[r["status"]] + brief(r["current"]) for r in answer["results"]]
        with open(path, "a", encoding="utf-8") as out:
            out.write(json.dumps(line, ensure_ascii=False) + "\n")

    # ---- faults ----

    def hold(self, name):
        with self.lock:
            event = self.holds.setdefault(name, threading.Event())
            self.waiting.append(name)
        event.wait(60)  # a forgotten release costs a late answer, not a hung test
        with self.lock:
            self.waiting.remove(name)
            self.holds.pop(name, None)

    def pick_fault(self, path):
        if path in self.forced and self.forced[path]:
            return ("forced", self.forced[path].pop(0))
        if path == PUSH and self.push_mode == "twice":
            return ("mode", "twice")
        rate = self.chaos["rate"]
        if rate <= 0 or path not in (PULL, PUSH) or self.rng.random() >= rate:
            return None
        choices = PUSH_FAULTS if path == PUSH else PULL_FAULTS
        allowed = self.chaos["faults"]
        if allowed is not None:
            choices = [f for f in choices if f in allowed]
            if path == PUSH and "late" in allowed:
                choices = choices + ["late", "late_apply"]
            if path == PULL and "late" in allowed:
                choices = choices + ["late"]
        if not choices:
            return None
        fault = self.rng.choice(choices)
        bucket = "failed" if fault in FAILING else "disturbed"
        self.stats[bucket] += 1
        self.stats["faults"][path + " " + fault] = self.stats["faults"].get(path + " " + fault, 0) + 1
        return ("chaos", fault)


def make_handler(service):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def setup(self):
            super().setup()
            with service.lock:
                service.connections += 1

        # ---- answering ----

        def answer(self, status, body, cut_inside=False):
            data = b"" if body is None else (body if isinstance(body, bytes) else
                                             (body.encode("utf-8") if isinstance(body, str) else
                                              json.dumps(body, ensure_ascii=False, separators=(",", ":")).encode("utf-8")))
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if cut_inside:
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.drop()
                return
            self.wfile.write(data)

        def drop(self):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

        def read_body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n else b""

        def do_GET(self):
            self.handle_any("GET")

        def do_POST(self):
            self.handle_any("POST")

        def handle_any(self, method):
            raw = self.read_body()
            path, _, query = self.path.partition("?")
            if path.startswith("/_double/"):
                return self.control(path[len("/_double/"):], raw)
            with service.lock:
                service.stats["requests"][path] = service.stats["requests"].get(path, 0) + 1
                fault = service.pick_fault(path)
                service.log.append({"method": method, "target": self.path, "body": raw.decode("utf-8", "replace"),
                                    "fault": fault[1] if fault and fault[0] != "forced" else None})
            if fault and fault[0] == "forced":
                forced = fault[1]
                if "hold" in forced:
                    service.hold(str(forced["hold"]))
                if "delay" in forced:
                    time.sleep(forced["delay"] / 1000.0)
                if forced.get("cut") == "before":
                    return self.drop()
                if "status" in forced:
                    return self.answer(forced["status"], forced.get("body", ""))
                return self.serve(method, path, query, raw, None, cut_inside=forced.get("cut") == "inside")
            name = fault[1] if fault else None
            if name == "cut_before":
                return self.drop()
            if name == "error_before":
                return self.answer(500, error_body("INTERNAL", "服务暂时不可用。"))
            if name == "expire":
                with service.lock:
                    token = self.bearer()
                    service.access.pop(token, None)
            if name == "late_apply":
                time.sleep(service.chaos["late_ms"] / 1000.0)
            self.serve(method, path, query, raw, name, cut_inside=name == "cut_inside")

        def bearer(self):
            auth = self.headers.get("Authorization") or ""
            return auth[len("Bearer "):] if auth.startswith("Bearer ") else None

        def serve(self, method, path, query, raw, fault, cut_inside):
            try:
                body = json.loads(raw) if raw else None
            except ValueError:
                return self.answer(400, error_body("BAD_JSON", "请求不是有效的 JSON。"))
            with service.lock:
                status, answer = self.route(method, path, query, body, fault)
                service.trace(method, self.path, body, status, answer, fault)
            if fault == "error_after":
                return self.answer(500, error_body("INTERNAL", "服务暂时不可用。"))
            if fault == "late":
                time.sleep(service.chaos["late_ms"] / 1000.0)
            self.answer(status, answer, cut_inside=cut_inside)

        def route(self, method, path, query, body, fault):
            if method == "POST" and path == "/api/v1/auth/register":
                name = (body or {}).get("username")
                if not isinstance(name, str) or not name.strip() or not isinstance(body.get("password"), str):
                    return 400, error_body("INVALID_REQUEST", "注册信息不完整。")
                if name in service.accounts:
                    return 409, error_body("USERNAME_TAKEN", "用户名已被使用。")
                email = body.get("email") if isinstance(body.get("email"), str) else None
                service.accounts[name] = Account(name, body["password"], email)
                return 200, service.issue(service.accounts[name])
            if method == "POST" and path == "/api/v1/auth/login":
                account = service.find_account((body or {}).get("account"))
                if account is None or account.password != (body or {}).get("password"):
                    return 401, error_body("INVALID_CREDENTIALS", "账号或密码错误。")
                return 200, service.issue(account)
            if method == "POST" and path == "/api/v1/auth/refresh":
                name = service.refresh.get((body or {}).get("refresh_token"))
                if name is None:
                    return 401, error_body("REFRESH_REFUSED", "登录已过期。")
                return 200, service.issue(service.accounts[name])
            if method == "POST" and path == "/api/v1/auth/logout":
                service.refresh.pop((body or {}).get("refresh_token"), None)
                return 200, {}
            name = service.access.get(self.bearer())
            if name is None:
                return 401, error_body("UNAUTHORIZED", "访问令牌无效。")
            account = service.accounts[name]
            if method == "GET" and path == "/api/v1/auth/me":
                return 200, {"user": account.user}
            if method == "GET" and path == "/api/v1/sync/status":
                return 200, service.active_counts(account)
            if method == "GET" and path == PULL:
                params = dict(p.partition("=")[::2] for p in query.split("&") if p)
                try:
                    cursor, limit = int(params["cursor"]), int(params["limit"])
                except (KeyError, ValueError):
                    return 400, error_body("INVALID_REQUEST", "缺少同步游标。")
                return 200, service.pull(account, cursor, limit, fault == "page_twice")
            if method == "POST" and path == PUSH:
                problem = service.check_push(body)
                if problem:
                    return 422, error_body("INVALID_PUSH", problem)
                mode = fault if fault in ("twice", "twice_first") else None
                return 200, service.push(account, body, mode)
            return 404, error_body("NOT_FOUND", "接口不存在。")

        # ---- control ----

        def control(self, what, raw):
            body = json.loads(raw) if raw else {}
            with service.lock:
                status, answer = self.control_locked(what, body)
            self.answer(status, answer)

        def control_locked(self, what, body):
            s = service
            if what == "force":
                for a in body["answers"]:
                    unknown = set(a) - {"status", "body", "cut", "delay", "hold"}
                    if unknown:
                        return 400, {"unsupported": sorted(unknown)}
                s.forced.setdefault(body["path"], []).extend(body["answers"])
                return 200, {}
            if what == "release":
                s.holds.setdefault(str(body["name"]), threading.Event()).set()
                return 200, {}
            if what == "held":
                return 200, {"held": list(s.waiting)}
            if what == "force/clear":
                s.forced = {}
                return 200, {}
            if what == "push-mode":
                mode = body.get("mode")
                if mode not in (None, "twice"):
                    return 400, {"unsupported": mode}
                s.push_mode = mode
                return 200, {}
            if what == "page-size":
                s.page_size = int(body["size"])
                return 200, {}
            if what == "feed":
                if body.get("order") not in ("log", "compact", "shuffled"):
                    return 400, {"unsupported": body.get("order")}
                s.order = body["order"]
                return 200, {}
            if what == "chaos":
                s.chaos = {"rate": float(body.get("rate", 0)), "faults": body.get("faults"),
                           "late_ms": int(body.get("late_ms", 31000))}
                if "seed" in body:
                    s.rng = random.Random(body["seed"])
                return 200, {}
            if what == "chaos/stats":
                return 200, s.stats
            if what == "entities":
                account = s.accounts.get(body.get("account"))
                if account is None:
                    return 200, {"entities": []}
                return 200, {"entities": [s.snapshot(e) for e in account.entities.values()]}
            if what in ("publish", "withdraw"):
                account = s.accounts[body["account"]]
                payload = body.get("payload") if what == "publish" else None
                s.write(account, body["entityKind"], body["entityId"], what == "withdraw", payload, digest(payload))
                return 200, {}
            if what == "log":
                return 200, {"requests": s.log}
            if what == "log/clear":
                s.log = []
                return 200, {}
            if what == "state":
                return 200, {"connections": s.connections}
            return 400, {"unsupported": what}

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state-dir", help="accepted for the fixture's sake; everything is kept in memory")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    service = Service(args.seed)
    # Feed order and page size may also come from the environment, for scenarios whose fixture
    # starts the service itself.
    service.order = os.environ.get("INDEPENDENT_SERVICE_FEED", "log")
    service.page_size = int(os.environ.get("INDEPENDENT_SERVICE_PAGE_SIZE", "500"))
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(service))
    server.daemon_threads = True
    server.handle_error = lambda request, address: None  # a cut connection is no news here
    if args.tls_cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
