#!/usr/bin/env python3
"""A stand-in for the cloud service, for tests and benches on this computer only.

Binds 127.0.0.1 on a free port, prints {"port":P} on one line and serves until its standard
input closes. State lives in STATE_DIR/state.json, or in memory only without --state-dir (the
benches: a bank of thousands would be dominated by rewriting the file). Written apart from the
program: nothing here shares code with the client it tests.

Control endpoints under /_double/ change what the next answers are (see CONTROL below).
`python3 cloud_service_double.py --self-test` checks the digests against the shared fixture.
"""
import argparse
import hashlib
import json
import math
import os
import secrets
import socket
import ssl
import sys
import threading
import time
import uuid
from decimal import Decimal
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

KINDS = ("question_type", "subject", "chapter", "tag", "resource", "question")


# ---- canonical text and digests -----------------------------------------------------------

def _float_text(value):
    if value == 0:
        return "-0.0" if math.copysign(1.0, value) < 0 else "0.0"
    sign = "-" if value < 0 else ""
    _, digit_tuple, exponent = Decimal(repr(abs(value))).as_tuple()
    digits = "".join(map(str, digit_tuple)).lstrip("0")
    stripped = digits.rstrip("0")
    exponent += len(digits) - len(stripped)
    digits = stripped
    point = len(digits) + exponent  # value = 0.DIGITS * 10**point
    if -5 < point <= 16:
        if point <= 0:
            return sign + "0." + "0" * (-point) + digits
        if point >= len(digits):
            return sign + digits + "0" * (point - len(digits)) + ".0"
        return sign + digits[:point] + "." + digits[point:]
    e = point - 1
    text = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return sign + text + "e" + ("+" if e >= 0 else "-") + str(abs(e))


def _string_text(text):
    out = ['"']
    short = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r"}
    for ch in text:
        if ch in short:
            out.append(short[ch])
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def canonical(value):
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return _float_text(value)
    if isinstance(value, str):
        return _string_text(value)
    if isinstance(value, list):
        return "[" + ",".join(canonical(v) for v in value) + "]"
    keys = sorted(value.keys(), key=lambda k: k.encode("utf-8"))
    return "{" + ",".join(_string_text(k) + ":" + canonical(value[k]) for k in keys) + "}"


def digest(payload):
    data = b"" if payload is None else canonical(payload).encode("utf-8")
    return hashlib.sha256(data).hexdigest()


# ---- state ---------------------------------------------------------------------------------

def _now_text(offset_days=0):
    moment = datetime.now(timezone.utc) + timedelta(days=offset_days)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.%fZ")


class State:
    def __init__(self, folder):
        self.path = os.path.join(folder, "state.json") if folder else None
        self.lock = threading.RLock()
        self.data = {"accounts": [], "refresh": {}, "access": {}, "entities": {}, "feeds": {}, "cursor": 0}
        if self.path and os.path.exists(self.path):
            with open(self.path, encoding="utf-8") as f:
                self.data = json.load(f)
        # Test controls: not kept in state.json.
        self.forced = {}
        self.push_mode = None  # {"mode": ..., "merge": {"entityId", "payload"}} for the next push
        self.holds = {}  # name -> threading.Event; a held request waits until its release
        self.waiting = []  # names of the requests held right now
        self.page_size = 500
        self.refuse_refresh = False
        self.log = []

    def save(self):
        if not self.path:
            return
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(self.data, f, ensure_ascii=False)
        os.replace(tmp, self.path)

    def account(self, key):
        for account in self.data["accounts"]:
            if key in (account["id"], account["username"], account.get("email")):
                return account
        return None

    def issue(self, account):
        access = secrets.token_hex(16)
        refresh = secrets.token_hex(24)
        self.data["access"][access] = account["id"]
        self.data["refresh"][refresh] = account["id"]
        self.save()
        return {"user": self.user_record(account), "access_token": access, "refresh_token": refresh,
                "refresh_expires_at": _now_text(30)}

    @staticmethod
    def user_record(account):
        return {"id": account["id"], "username": account["username"], "email": account.get("email"),
                "created_at": account["created_at"]}

    def entities(self, account_id):
        return self.data["entities"].setdefault(account_id, {})

    def append_change(self, account_id, kind, entity_id, deleted, payload, content_hash=None, save=True):
        entities = self.entities(account_id)
        key = kind + "/" + entity_id
        current = entities.get(key)
        self.data["cursor"] += 1
        entity = {"entityKind": kind, "entityId": entity_id, "revision": (current["revision"] if current else 0) + 1,
                  "changeCursor": self.data["cursor"], "deleted": deleted, "payload": None if deleted else payload,
                  "contentHash": content_hash or digest(None if deleted else payload)}
        entities[key] = entity
        self.data["feeds"].setdefault(account_id, []).append(dict(entity))
        if save:
            self.save()
        return entity


def _spoil(answer, forced, target):
    """Spoils a real answer as a control entry asked: its digests or a pull page's numbering."""
    if forced.get("wrong_digest"):
        for change in answer.get("changes", []):
            change["contentHash"] = "0" * 64
        for result in answer.get("results", []):
            if isinstance(result.get("current"), dict):
                result["current"]["contentHash"] = "0" * 64
    how = forced.get("misnumber")
    if not how or "changes" not in answer:
        return
    changes = answer["changes"]
    cursor = int(parse_qs(urlsplit(target).query).get("cursor", ["0"])[0])
    if how == "backward":  # the next cursor behind the one asked for
        answer["nextCursor"] = cursor - 1
    elif how == "unordered" and changes:  # a change not after the one before it
        changes[-1]["changeCursor"] = changes[-2]["changeCursor"] if len(changes) > 1 else cursor
    elif how == "beyond":  # the next cursor past the page's last change
        answer["nextCursor"] += 1
    elif how == "stall":  # nothing, yet more to come
        answer["changes"], answer["hasMore"] = [], True


def _password_hash(password):
    return hashlib.sha256(("double:" + password).encode("utf-8")).hexdigest()


def _error(code, message):
    return {"error": {"code": code, "message": message}}


# ---- handler -------------------------------------------------------------------------------

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out as separate writes
    state = None
    connections = 0
    connections_lock = threading.Lock()

    def setup(self):
        super().setup()
        with Handler.connections_lock:
            Handler.connections += 1
            self.connection_number = Handler.connections

    def log_message(self, *args):
        pass

    # -- plumbing

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _json_body(self, raw):
        try:
            return json.loads(raw.decode("utf-8")) if raw else None
        except ValueError:
            return None

    def _send(self, status, body=b"", content_type="application/json", cut=None, pad_to=None, chunked=False):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False).encode("utf-8")
        elif isinstance(body, str):
            body = body.encode("utf-8")
        if pad_to:
            body += b" " * max(0, int(pad_to) - len(body))
        if chunked:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            step = 1 << 20
            try:
                for start in range(0, len(body), step):
                    piece = body[start:start + step]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                self.close_connection = True  # the client stopped reading
            return
        if cut == "before":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if cut == "inside":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.wfile.write(body)

    def _bearer_account(self):
        value = self.headers.get("Authorization") or ""
        if not value.startswith("Bearer "):
            return None
        account_id = self.state.data["access"].get(value[len("Bearer "):])
        return self.state.account(account_id) if account_id else None

    def do_GET(self):
        self._handle("GET")

    def do_POST(self):
        self._handle("POST")

    def _handle(self, method):
        raw = self._body()
        target = self.path
        path = urlsplit(target).path
        state = self.state
        if path.startswith("/_double/"):
            with state.lock:
                return self._control(path, self._json_body(raw))
        with state.lock:
            state.log.append({"method": method, "target": target, "headers": dict(self.headers.items()),
                              "body": raw.decode("utf-8", "replace"), "connection": self.connection_number})
            queue = state.forced.get(path)
            forced = queue.pop(0) if queue else None
        if forced is not None and not isinstance(forced, dict):
            forced = None  # a malformed control entry answers normally
        if forced and forced.get("hold"):
            self._hold(str(forced["hold"]))
        if forced and forced.get("delay"):
            time.sleep(float(forced["delay"]))
        if forced and ("status" in forced or "body" in forced or forced.get("cut") == "before"):
            return self._send(forced.get("status", 200), forced.get("body", ""), cut=forced.get("cut"))
        with state.lock:
            status, answer = self._route(method, path, target, self._json_body(raw))
            if forced and isinstance(answer, dict):
                answer = json.loads(json.dumps(answer))  # the page holds the feed's own records
                _spoil(answer, forced, target)
                if forced.get("replace"):
                    # Text no JSON value of this double holds (a value past what a client can
                    # keep), written over the real answer's text: [[old, new], ...].
                    answer = json.dumps(answer, ensure_ascii=False)
                    for old, new in forced["replace"]:
                        answer = answer.replace(old, new)
        forced = forced or {}
        self._send(status, answer if answer is not None else b"", cut=forced.get("cut"), pad_to=forced.get("pad_to"),
                   chunked=bool(forced.get("chunked")))

    def _hold(self, name):
        state = self.state
        with state.lock:
            event = state.holds.setdefault(name, threading.Event())
            state.waiting.append(name)
        # A test that forgets the release gets its answer late rather than never.
        event.wait(60)
        with state.lock:
            state.waiting.remove(name)
            state.holds.pop(name, None)

    # -- the service

    def _route(self, method, path, target, body):
        routes = {("POST", "/api/v1/auth/register"): self._register, ("POST", "/api/v1/auth/login"): self._login,
                  ("POST", "/api/v1/auth/refresh"): self._refresh, ("POST", "/api/v1/auth/logout"): self._logout,
                  ("GET", "/api/v1/auth/me"): self._me, ("GET", "/api/v1/sync/status"): self._status,
                  ("GET", "/api/v1/sync/pull"): self._pull, ("POST", "/api/v1/sync/push"): self._push}
        route = routes.get((method, path))
        if not route:
            return 404, _error("NOT_FOUND", "接口不存在。")
        if path.startswith("/api/v1/auth/") and path != "/api/v1/auth/me" and not isinstance(body, dict):
            return 400, _error("BAD_REQUEST", "请求格式无效。")
        return route(body, target)

    def _register(self, body, _):
        username, password = body.get("username"), body.get("password")
        if not isinstance(username, str) or not username.strip() or not isinstance(password, str) or len(password) < 6:
            return 422, _error("VALIDATION_FAILED", "用户名不能为空，密码至少 6 位。")
        if self.state.account(username) or (body.get("email") and self.state.account(body["email"])):
            return 409, _error("ACCOUNT_EXISTS", "该用户名或邮箱已被注册。")
        account = {"id": str(uuid.uuid4()), "username": username, "email": body.get("email"),
                   "password": _password_hash(password), "created_at": _now_text()}
        self.state.data["accounts"].append(account)
        return 201, self.state.issue(account)

    def _login(self, body, _):
        account = self.state.account(body.get("account"))
        if not account or account["password"] != _password_hash(str(body.get("password"))):
            return 401, _error("INVALID_CREDENTIALS", "账号或密码错误。")
        return 200, self.state.issue(account)

    def _refresh(self, body, _):
        token = body.get("refresh_token")
        account_id = self.state.data["refresh"].pop(token, None) if isinstance(token, str) else None
        if self.state.refuse_refresh or not account_id:
            self.state.save()
            return 401, _error("REFRESH_TOKEN_INVALID", "登录已失效。")
        return 200, self.state.issue(self.state.account(account_id))

    def _logout(self, body, _):
        self.state.data["refresh"].pop(body.get("refresh_token"), None)
        self.state.save()
        return 204, None

    def _me(self, _, __):
        account = self._bearer_account()
        if not account:
            return 401, _error("UNAUTHORIZED", "访问令牌无效。")
        return 200, {"user": self.state.user_record(account)}

    def _status(self, _, __):
        account = self._bearer_account()
        if not account:
            return 401, _error("UNAUTHORIZED", "访问令牌无效。")
        active = [e for e in self.state.entities(account["id"]).values() if not e["deleted"]]
        return 200, {"activeEntityCount": len(active),
                     "activeQuestionCount": sum(1 for e in active if e["entityKind"] == "question")}

    def _pull(self, _, target):
        account = self._bearer_account()
        if not account:
            return 401, _error("UNAUTHORIZED", "访问令牌无效。")
        query = parse_qs(urlsplit(target).query)
        try:
            cursor = int(query["cursor"][0])
            limit = int(query["limit"][0])
        except (KeyError, ValueError):
            return 400, _error("BAD_REQUEST", "cursor 与 limit 必须是整数。")
        feed = [c for c in self.state.data["feeds"].get(account["id"], []) if c["changeCursor"] > cursor]
        # Copies: a forced wrong digest must not reach the stored feed.
        page = [dict(c) for c in feed[: max(0, min(limit, self.state.page_size))]]
        return 200, {"changes": page, "nextCursor": page[-1]["changeCursor"] if page else cursor,
                     "hasMore": len(feed) > len(page)}

    def _push(self, body, _):
        account = self._bearer_account()
        if not account:
            return 401, _error("UNAUTHORIZED", "访问令牌无效。")
        if not isinstance(body, dict) or not isinstance(body.get("changes"), list):
            return 400, _error("BAD_REQUEST", "请求格式无效。")
        for m in body["changes"]:
            if m.get("entityKind") not in KINDS or m.get("contentHash") != digest(m.get("payload")):
                return 400, _error("BAD_MUTATION", "上传内容无效或摘要不符。")
        control, self.state.push_mode = self.state.push_mode or {}, None
        mode = control.get("mode")
        results = []
        for index, m in enumerate(body["changes"]):
            key = m["entityKind"] + "/" + m["entityId"]
            current = self.state.entities(account["id"]).get(key)
            if mode == "conflict":
                # Someone else was first: the service keeps its version, and where it had none, the
                # pushed content stands for that other writer's.
                if current is None:
                    current = self.state.append_change(account["id"], m["entityKind"], m["entityId"], m["deleted"],
                                                       m.get("payload"), m["contentHash"], save=False)
                results.append({"mutationId": m["mutationId"], "status": "conflict", "current": current})
            elif mode == "merged" and index == 0 and isinstance(control.get("merge"), dict):
                # The service took the change into an entity of its own (another id, other content).
                merge = control["merge"]
                entity = self.state.append_change(account["id"], m["entityKind"], merge.get("entityId", m["entityId"]),
                                                  False, merge.get("payload", m.get("payload")), save=False)
                results.append({"mutationId": m["mutationId"], "status": "merged", "current": entity})
            else:
                result = self._take(account, m, current)
                if mode == "twice" and result["current"] is not current:
                    # The same delivery taken a second time: one more revision of the same content,
                    # while the answer tells of the first.
                    self.state.append_change(account["id"], m["entityKind"], m["entityId"], m["deleted"],
                                             m.get("payload"), m["contentHash"], save=False)
                results.append(result)
        self.state.save()  # once per batch: a bank of thousands is pushed in many batches
        return 200, {"results": self._override(results, mode)}

    def _take(self, account, m, current):
        revision = current["revision"] if current else 0
        if current and current["deleted"] == m["deleted"] and current["contentHash"] == m["contentHash"]:
            return {"mutationId": m["mutationId"], "status": "applied", "current": current}
        if m.get("baseRevision") == revision and not (current is None and m["deleted"]):
            entity = self.state.append_change(account["id"], m["entityKind"], m["entityId"], m["deleted"],
                                              m.get("payload"), m["contentHash"], save=False)
            return {"mutationId": m["mutationId"], "status": "applied", "current": entity}
        return {"mutationId": m["mutationId"], "status": "conflict", "current": current}

    def _override(self, results, mode):
        if not mode or not results:
            return results
        if mode == "merged":
            for r in results:
                r["status"] = mode
        elif mode == "reordered":
            results.reverse()
        elif mode == "missing":
            results.pop()
        elif mode == "unknown_id":
            results[0]["mutationId"] = str(uuid.uuid4())
        elif mode == "unknown_status":
            results[0]["status"] = "rejected"
        elif mode == "null_current":
            results[0]["current"] = None
        return results

    # -- CONTROL

    def _control(self, path, body):
        state = self.state
        body = body or {}
        if path == "/_double/log":
            return self._send(200, {"requests": state.log})
        if path == "/_double/log/clear":
            state.log = []
        elif path == "/_double/force":
            # {"path": "/api/v1/sync/pull", "answers": [{"status", "body", "delay", "cut", "hold",
            #  "wrong_digest", "misnumber", "pad_to", "chunked", "replace"}]}: one entry per coming request of the path.
            # "pad_to": N fills the real answer with spaces to N bytes; "chunked" sends it without a length. "hold": NAME waits
            # for /_double/release {"name": NAME}; "wrong_digest" spoils the digests of a page or of
            # the push results; "misnumber" spoils a page's numbering (see _spoil).
            state.forced.setdefault(body["path"], []).extend(body["answers"])
        elif path == "/_double/force/clear":
            state.forced = {}
        elif path == "/_double/push-mode":
            # {"mode": "conflict" | "merged" | "twice" | "reordered" | "missing" | "unknown_id"
            #  | "unknown_status" | "null_current", "merge": {"entityId", "payload"}}: the next push only.
            # "conflict" takes nothing over a version of its own; "merged" with "merge" stores its first
            # change as that entity instead; "twice" takes every change it applies a second time.
            # Entities are kept as pushed: two live ones may share a name, a child may name a deleted
            # parent.
            state.push_mode = body if body.get("mode") else None
        elif path == "/_double/release":
            state.holds.setdefault(str(body["name"]), threading.Event()).set()
        elif path == "/_double/held":
            return self._send(200, {"held": list(state.waiting)})
        elif path == "/_double/page-size":
            state.page_size = int(body["size"])
        elif path == "/_double/refuse-refresh":
            state.refuse_refresh = bool(body.get("refuse", True))
        elif path in ("/_double/publish", "/_double/withdraw"):
            account = state.account(body["account"])
            if not account:
                return self._send(404, _error("NO_ACCOUNT", "no such account"))
            deleted = path.endswith("withdraw")
            entity = state.append_change(account["id"], body["entityKind"], body["entityId"], deleted,
                                         None if deleted else body.get("payload"))
            return self._send(200, entity)
        elif path == "/_double/entities":
            # {"account": name or id}: the account's current entities, oldest change first.
            account = state.account(body.get("account"))
            if not account:
                return self._send(404, _error("NO_ACCOUNT", "no such account"))
            entities = sorted(state.entities(account["id"]).values(), key=lambda e: e["changeCursor"])
            return self._send(200, {"entities": entities})
        elif path == "/_double/state":
            return self._send(200, {"accounts": [state.user_record(a) for a in state.data["accounts"]],
                                    "connections": Handler.connections,
                                    "refreshTokens": len(state.data["refresh"])})
        else:
            return self._send(404, _error("NOT_FOUND", "no such control"))
        return self._send(200, {})


def self_test(fixture):
    with open(fixture, encoding="utf-8") as f:
        cases = json.load(f)
    failed = 0
    for case in cases:
        got = digest(case.get("payload"))
        if got != case["digest"] or (case.get("payload") is not None and canonical(case["payload"]) != case["canonical"]):
            failed += 1
            print("digest mismatch:", json.dumps(case, ensure_ascii=False), got, file=sys.stderr)
    print(json.dumps({"cases": len(cases), "failed": failed}))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--self-test", nargs="?", const=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "cloud", "digests.json"))
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.self_test)
    Handler.state = State(args.state_dir)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        while sys.stdin.read(4096):
            pass
    except KeyboardInterrupt:
        pass
    server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
