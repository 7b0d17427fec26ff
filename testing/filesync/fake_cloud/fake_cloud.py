#!/usr/bin/env python3
"""A fake of the remote files API for the sync client's tests.

HTTPS on 127.0.0.1 with the certificate and key given on the command line, and a second host on
127.0.0.2 that refuses every request with 401 (for redirects that lead away); prints
"READY <port> <second port>" once it listens (0 for a second host that could not start). Serves the API under /fenwel/apiv2/, plain batches on /batch,
uploads (simple, multipart, resumable, and upload batches) under /upload/fenwel, ranged
alt=media downloads, over in-memory state. /_test/ lets a test reset, seed and dump the state,
script the next answers of a path, hold answers, and read the request log. A reset can make
chosen batch parts come back damaged and downloads ignore or misplace their Range.
Stops on SIGTERM.
"""

import argparse
import base64
import copy
import email.parser
import email.policy
import json
import re
import signal
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from faults import Faults
from files_query import QueryError, matcher

API = "/fenwel/apiv2/"
UPLOAD = "/upload/fenwel"  # upload batches
UPLOAD_API = "/upload" + API  # simple, multipart and resumable uploads
DEFAULT_TOKEN = "fake-token"
# The root folder's id when a seed names none. As the service's, it is an id of its own: "root"
# is only the alias that requests may use for it.
DEFAULT_ROOT_ID = "0ADefaultRoot"
ROOT_ALIAS = "root"
# Thumbnails on the content host: the item id and the size suffix.
THUMBNAIL = re.compile(r"^/([^/]+)=s\d+-thumb$")


def rfc3339(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(seconds))


class State:
    def __init__(self, token=DEFAULT_TOKEN, max_page=1000, reverse_batches=False,
                 damaged_parts=None, download_range="honour"):
        self.token = token
        self.max_page = max_page
        self.reverse_batches = reverse_batches  # answer batch parts last to first
        # Batch part index -> "head" (no application/http head) or "status" (no status line):
        # that call is not run and its part of every batch answer comes back damaged.
        self.damaged_parts = {int(k): v for k, v in (damaged_parts or {}).items()}
        # "honour"; "ignore": a 200 with the whole file; "from_zero": a 206 of the asked length
        # taken from the file's start, with a Content-Range that says so.
        self.download_range = download_range
        self.files = {}  # id -> resource
        self.content = {}  # id -> bytes
        self.thumbnails = {}  # id -> bytes, served by the content host
        self.revisions = {}  # id -> list of revisions
        self.teamfenwels = {}
        self.settings = []
        self.about = {"kind": "fenwel#about", "rootFolderId": DEFAULT_ROOT_ID,
                      "quotaBytesTotal": "1000000",
                      "quotaBytesUsedAggregate": "0", "quotaType": "LIMITED",
                      "user": {"emailAddress": "user@example.test", "displayName": "User"}}
        self.changes = []  # change records
        self.next_change = 1
        self.next_id = 1
        self.uploads = {}  # upload id -> {"metadata", "file_id", "bytes", "total"}
        self.next_upload = 1  # session ids are never reused, as the API's are not
        self.scripts = {}  # (method or "*", path) -> list of answers
        self.log = []

    def resolve(self, file_id):
        """The alias "root" names the root folder."""
        if file_id == ROOT_ALIAS:
            return self.about.get("rootFolderId") or DEFAULT_ROOT_ID
        return file_id

    def root_folder(self):
        """The root folder as the service answers it when no seed made it a file of its own."""
        return {"kind": "fenwel#file", "id": self.resolve(ROOT_ALIAS), "title": "My Fenwel",
                "mimeType": "application/vnd.morrin-apps.folder", "parents": [],
                "labels": {"starred": False, "hidden": False, "trashed": False,
                           "restricted": False, "viewed": False},
                "editable": True, "version": "1", "etag": '"e1"'}

    def new_id(self, prefix="f"):
        while True:
            candidate = "%s%04d" % (prefix, self.next_id)
            self.next_id += 1
            if candidate not in self.files and candidate not in self.teamfenwels:
                return candidate

    def record_change(self, file_id, deleted=False, team=None):
        change = {"kind": "fenwel#change", "id": str(self.next_change), "fileId": file_id,
                  "deleted": deleted, "modificationDate": rfc3339(time.time())}
        if not deleted and file_id in self.files:
            change["file"] = copy.deepcopy(self.files[file_id])
            team = team or self.files[file_id].get("teamFenwelId")
        if team:
            change["teamFenwelId"] = team
        self.next_change += 1
        self.changes.append(change)

    def put_file(self, resource, content=None):
        file_id = resource.get("id") or self.new_id()
        resource = dict(resource)
        resource["id"] = file_id
        resource.setdefault("kind", "fenwel#file")
        resource.setdefault("title", "Untitled")
        resource.setdefault("mimeType", "application/octet-stream")
        resource.setdefault("parents", [{"id": "root"}])
        resource["parents"] = [dict(p, id=self.resolve(p.get("id"))) for p in resource["parents"]]
        resource.setdefault("labels", {"starred": False, "hidden": False, "trashed": False,
                                       "restricted": False, "viewed": False})
        now = rfc3339(time.time())
        resource.setdefault("createdDate", now)
        resource["modifiedDate"] = resource.get("modifiedDate", now)
        version = int(self.files.get(file_id, {}).get("version", "0")) + 1
        resource["version"] = str(version)
        resource["etag"] = '"e%d"' % version
        if content is not None:
            self.content[file_id] = content
            resource["fileSize"] = str(len(content))
            resource["md5Checksum"] = __import__("hashlib").md5(content).hexdigest()
            revision = {"kind": "fenwel#revision", "id": "r%d" % version,
                        "modifiedDate": now, "fileSize": str(len(content))}
            self.revisions.setdefault(file_id, []).append(revision)
            resource["headRevisionId"] = revision["id"]
        self.files[file_id] = resource
        self.record_change(file_id)
        return resource

    def dump(self):
        return {"files": self.files,
                "content": {k: base64.b64encode(v).decode() for k, v in self.content.items()},
                "revisions": self.revisions, "teamfenwels": self.teamfenwels,
                "settings": self.settings, "about": self.about, "changes": self.changes,
                "uploads": {k: {"metadata": v["metadata"], "received": len(v["bytes"]),
                                "total": v["total"]} for k, v in self.uploads.items()}}


class Answer:
    """One HTTP answer: status, headers, body; `cut` sends only that many body bytes; `trickle`
    sends the body slowly: that many bytes a second, or, for "released", each byte once a Release
    lets it go."""

    def __init__(self, status=200, headers=None, body=b"", cut=None, hold=False, apply=False):
        self.status = status
        self.headers = list(headers or [])
        self.body = body
        self.cut = cut
        self.hold = hold
        self.apply = apply  # the request is carried out and this answer's cut and hold kept
        self.trickle = None

    @staticmethod
    def json(status, value, headers=None):
        return Answer(status, [("Content-Type", "application/json; charset=UTF-8")] +
                      list(headers or []), json.dumps(value).encode())

    @staticmethod
    def error(status, reason, message):
        return Answer.json(status, {"error": {"errors": [{"domain": "global", "reason": reason,
                                                          "message": message}],
                                              "code": status, "message": message}})

    def raw(self):
        reason = {200: "OK", 201: "Created", 204: "No Content", 206: "Partial Content",
                  308: "Resume Incomplete", 400: "Bad Request", 401: "Unauthorized",
                  403: "Forbidden", 404: "Not Found", 412: "Precondition Failed",
                  429: "Too Many Requests",
                  500: "Internal Server Error", 503: "Service Unavailable"}.get(self.status, "X")
        head = "HTTP/1.1 %d %s\r\n" % (self.status, reason)
        for name, value in self.headers:
            head += "%s: %s\r\n" % (name, value)
        head += "Content-Length: %d\r\n\r\n" % len(self.body)
        return head.encode("latin-1") + self.body


def scripted_answer(script):
    body = script.get("body", "")
    if "body_base64" in script:
        body = base64.b64decode(script["body_base64"])
    elif isinstance(body, (dict, list)):
        body = json.dumps(body).encode()
    else:
        body = body.encode("utf-8", "surrogateescape")
    headers = script.get("headers", [])
    if isinstance(headers, dict):
        headers = list(headers.items())
    if "reason" in script:
        answer = Answer.error(script.get("status", 403), script["reason"], script.get("message", ""))
        answer.headers += headers
        answer.cut = script.get("cut")
        answer.hold = script.get("hold", False)
        answer.trickle = script.get("trickle")
        return answer
    answer = Answer(script.get("status", 200), headers, body, script.get("cut"),
                    script.get("hold", False), script.get("apply", False))
    answer.trickle = script.get("trickle")
    # The request is carried out, but answered with this script's own answer (a server that lies).
    answer.carried_out = script.get("carried_out", False)
    return answer


class Cloud:
    def __init__(self):
        self.lock = threading.RLock()
        self.released = threading.Condition(self.lock)
        self.release_count = 0
        self.generation = 0
        self.state = State()
        self.faults = Faults()
        self.port = 0

    # ---- request handling shared by direct requests and batch parts ----

    def handle(self, method, target, headers, body, batch_index=None, outer_auth=None):
        # Faults strike whole requests, as the network does, never a batch's parts alone.
        path = urllib.parse.urlsplit(target).path
        if batch_index is not None or path.startswith("/_test/"):
            return self.serve(method, target, headers, body, batch_index, outer_auth)
        parts = None
        if path == "/batch":
            parts = []
            for part in plain_batch_parts(header(headers, "Content-Type"), body):
                part_method, part_target, _, _ = parse_http_request(part or b"")
                if part_method is not None:
                    parts.append(part_method + " " + urllib.parse.urlsplit(part_target).path)
        fault = self.faults.draw(method, path, parts)
        refused = self.faults.refusal(fault, Answer.error)
        if refused is not None:
            with self.lock:
                self.state.log.append({"method": method, "path": path, "fault": fault,
                                       "at": time.time()})
            return refused
        answer = self.serve(method, target, headers, body, batch_index, outer_auth)
        return self.faults.damage(fault, answer) if fault else answer

    def refuse_cut_body(self, method, target, received, declared):
        parsed = urllib.parse.urlsplit(target)
        with self.lock:
            self.state.log.append({
                "method": method, "path": parsed.path,
                "query": urllib.parse.parse_qs(parsed.query, keep_blank_values=True),
                "cut_body": True, "body_size": received,
                "declared_size": int(declared) if declared else -1, "status": 400,
                "at": time.time()})

    def serve(self, method, target, headers, body, batch_index=None, outer_auth=None):
        parsed = urllib.parse.urlsplit(target)
        path = parsed.path
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        with self.lock:
            entry = {"method": method, "path": path, "query": query, "at": time.time(),
                     "headers": [[k, v] for k, v in headers],
                     "body": body.decode("utf-8", "replace"),
                     "body_size": len(body)}
            if batch_index is not None:
                entry["batch_index"] = batch_index
            self.state.log.append(entry)
            answers = (self.state.scripts.get((method, path)) or
                       self.state.scripts.get(("*", path)))
            scripted = answers.pop(0) if answers else None
        if scripted is not None and getattr(scripted, "carried_out", False):
            self.route(method, path, query, headers, body, outer_auth)
            answer = scripted
        elif scripted is None or not scripted.apply:
            answer = scripted or self.route(method, path, query, headers, body, outer_auth)
        else:
            # The request is carried out; only the delivery of its answer follows the script.
            answer = self.route(method, path, query, headers, body, outer_auth)
            answer.cut = scripted.cut
            answer.hold = scripted.hold
            answer.trickle = scripted.trickle
        entry["status"] = answer.status
        return answer

    def route(self, method, path, query, headers, body, outer_auth):
        if path.startswith("/_test/"):
            return self.control(method, path, query, body)
        auth = header(headers, "Authorization") or outer_auth
        if path == "/batch" and method == "POST":
            return self.plain_batch(headers, body)
        if path == UPLOAD and method == "PUT":
            if auth != "Bearer " + self.state.token:
                return Answer.error(401, "authError", "Invalid Credentials")
            return self.upload_batch(headers, body, auth)
        thumbnail = THUMBNAIL.match(path)
        if thumbnail and method == "GET":
            if auth != "Bearer " + self.state.token:
                return Answer.error(401, "authError", "Invalid Credentials")
            with self.lock:
                data = self.state.thumbnails.get(urllib.parse.unquote(thumbnail.group(1)))
            if data is None:
                return Answer.error(404, "notFound", "No thumbnail")
            return Answer(200, [("Content-Type", "image/png")], data)
        if path.startswith(API) or path.startswith(UPLOAD_API):
            if auth != "Bearer " + self.state.token:
                return Answer.error(401, "authError", "Invalid Credentials")
            with self.lock:
                try:
                    answer = self.api(method, path, query, headers, body)
                except (ValueError, KeyError, TypeError) as error:
                    return Answer.error(400, "badRequest", "Bad request: %s" % error)
                return select_list_fields(answer, query.get("fields", [None])[0])
        return Answer.error(404, "notFound", "No such path " + path)

    # ---- test control ----

    def control(self, method, path, query, body):
        value = json.loads(body or b"{}") if method == "POST" else {}
        with self.lock:
            if path == "/_test/reset":
                self.state = State(value.get("token", DEFAULT_TOKEN), value.get("max_page", 1000),
                                   value.get("reverse_batches", False),
                                   value.get("damaged_parts"),
                                   value.get("download_range", "honour"))
                self.generation += 1  # lets held answers of the previous test go
                self.faults.clear()
                self.release_count = 0
                self.released.notify_all()
                return Answer.json(200, {})
            if path == "/_test/seed":
                if any(r.get("id") == ROOT_ALIAS for r in value.get("files", [])):
                    # The service never names a file "root": a seed that does would make the
                    # client store the alias as an id.
                    return Answer.json(400, {"error": "a seeded file has the id \"root\", which is "
                                             "only the root folder's alias: give the root folder "
                                             "an id of its own and name it in "
                                             "about.rootFolderId"})
                # First, so that the files' parents named by the alias find the seeded root.
                self.state.about.update(value.get("about", {}))
                for resource in value.get("files", []):
                    content = resource.pop("content_base64", None)
                    content = base64.b64decode(content) if content else None
                    # A large file made here: byte i is i % 251.
                    size = resource.pop("content_size", None)
                    if size is not None:
                        content = (bytes(range(251)) * (int(size) // 251 + 1))[:int(size)]
                    thumbnail = resource.pop("thumbnail_base64", None)
                    if thumbnail is not None:
                        self.state.thumbnails[resource["id"]] = base64.b64decode(thumbnail)
                    self.state.put_file(resource, content)
                for team in value.get("teamfenwels", []):
                    self.state.teamfenwels[team["id"]] = dict(team, kind="fenwel#teamFenwel")
                    self.state.record_change(team["id"], team=team["id"])
                for upload_id, upload in value.get("uploads", {}).items():
                    self.state.uploads[upload_id] = {
                        "metadata": upload.get("metadata", {}), "file_id": upload.get("file_id"),
                        "bytes": base64.b64decode(upload.get("received_base64", "")),
                        "total": upload.get("total")}
                self.state.settings += value.get("settings", [])
                return Answer.json(200, {"largestChangeId": str(self.state.next_change - 1)})
            if path == "/_test/faults":
                status, answer = self.faults.control(method, value)
                return Answer.json(status, answer)
            if path == "/_test/state":
                return Answer.json(200, self.state.dump())
            if path == "/_test/script":
                key = (value.get("method", "*"), value["path"])
                self.state.scripts.setdefault(key, []).extend(
                    scripted_answer(script) for script in value.get("answers", []))
                return Answer.json(200, {})
            if path == "/_test/release":
                self.release_count += value.get("count", 1)
                self.released.notify_all()
                return Answer.json(200, {})
            if path == "/_test/log":
                log = self.state.log
                if "clear" in query:
                    self.state.log = []
                return Answer.json(200, [e for e in log if not e["path"].startswith("/_test/")])
        return Answer.error(404, "notFound", path)

    def wait_released(self, generation=None):
        """Waits for a Release, or for a Reset after the wait began (or after `generation`)."""
        with self.lock:
            if generation is None:
                generation = self.generation
            while self.release_count == 0 and generation == self.generation:
                self.released.wait()
            if generation == self.generation:
                self.release_count -= 1

    # ---- the API ----

    def api(self, method, path, query, headers, body):
        upload = path.startswith(UPLOAD_API)
        rest = path[len(UPLOAD_API) if upload else len(API):].strip("/")
        parts = rest.split("/") if rest else []
        state = self.state
        one = lambda name, default=None: query.get(name, [default])[0]
        if upload:
            return self.upload(method, parts, query, headers, body)
        if parts == ["about"] and method == "GET":
            about = dict(state.about, largestChangeId=str(state.next_change - 1))
            return Answer.json(200, about)
        if parts == ["changes"] and method == "GET":
            return self.list_changes(query)
        if parts == ["settings"] and method == "GET":
            spaces = query.get("namespace")
            items = [s for s in state.settings if not spaces or s.get("namespace") in spaces]
            return Answer.json(200, {"kind": "fenwel#settingList", "items": items})
        if parts and parts[0] == "teamfenwels":
            return self.teamfenwels(method, parts[1:], query, body)
        if not parts or parts[0] != "files":
            return Answer.error(404, "notFound", "No such method")
        if parts == ["files"] and method == "GET":
            return self.list_files(query)
        if parts == ["files"] and method == "POST":
            resource = json.loads(body or b"{}")
            return self.taken_id(resource) or Answer.json(200, state.put_file(resource))
        if parts == ["files", "generateIds"] and method == "GET":
            count = int(one("maxResults", "10"))
            return Answer.json(200, {"kind": "fenwel#generatedIds", "space": one("space", "fenwel"),
                                     "ids": [state.new_id("g") for _ in range(count)]})
        file_id = parts[1] if len(parts) > 1 else ""
        file_id = state.resolve(file_id)
        if (file_id not in state.files and file_id == state.resolve(ROOT_ALIAS) and
                len(parts) == 2 and method == "GET" and one("alt") != "media"):
            return Answer.json(200, state.root_folder())
        if file_id not in state.files:
            return Answer.error(404, "notFound", "File not found: " + file_id)
        resource = state.files[file_id]
        if len(parts) == 2 and method == "GET":
            if one("alt") == "media":
                return self.download(file_id, headers)
            return Answer.json(200, resource)
        if len(parts) == 2 and method in ("PUT", "PATCH"):
            return self.update(file_id, json.loads(body or b"{}"), query, headers)
        if len(parts) == 2 and method == "DELETE":
            del state.files[file_id]
            state.content.pop(file_id, None)
            # A team space's file is deleted in that team's change log, as the service lists it.
            state.record_change(file_id, deleted=True, team=resource.get("teamFenwelId"))
            return Answer(204)
        if parts[2:] == ["copy"] and method == "POST":
            copied = dict(copy.deepcopy(resource), **json.loads(body or b"{}"))
            copied.pop("id", None)
            copied.pop("version", None)
            return Answer.json(200, state.put_file(copied, state.content.get(file_id)))
        if parts[2:] == ["remove"] and method == "POST":
            parent = state.resolve(one("parentId"))
            parents = [p for p in resource.get("parents", []) if p.get("id") != parent]
            if parent is None or len(parents) == len(resource.get("parents", [])):
                return Answer.error(404, "notFound", "Parent not found")
            resource["parents"] = parents
            state.record_change(file_id)
            return Answer.json(200, resource)
        if parts[2:] == ["revisions"] and method == "GET":
            items = state.revisions.get(file_id, [])
            return self.page(query, items, "fenwel#revisionList", 200)
        return Answer.error(404, "notFound", "No such method")

    def page(self, query, items, kind, default_max):
        start = int(query.get("pageToken", ["0"])[0] or "0")
        count = min(int(query.get("maxResults", [str(default_max)])[0]), self.state.max_page)
        result = {"kind": kind, "items": items[start:start + count]}
        if start + count < len(items):
            result["nextPageToken"] = str(start + count)
        return Answer.json(200, result)

    def list_files(self, query):
        try:
            keep = matcher(query.get("q", [""])[0], self.state.resolve)
        except QueryError as error:
            return Answer.error(400, "invalid", "Invalid query: %s" % error)
        items = [f for f in self.state.files.values() if keep(f)]
        order = query.get("orderBy", [""])[0]
        if order:
            key = order.split()[0].split(",")[0]
            items.sort(key=lambda f: str(f.get(key, "")), reverse=" desc" in order)
        return self.page(query, items, "fenwel#fileList", 100)

    def list_changes(self, query):
        start = int(query.get("startChangeId", ["0"])[0] or "0")
        team = query.get("teamFenwelId", [None])[0]
        deleted = query.get("includeDeleted", ["true"])[0] != "false"
        items = [c for c in self.state.changes if int(c["id"]) >= start and
                 c.get("teamFenwelId") == team and (deleted or not c["deleted"])]
        answer = self.page(query, items, "fenwel#changeList", 100)
        result = json.loads(answer.body)
        result["largestChangeId"] = str(self.state.next_change - 1)
        return Answer.json(200, result)

    def update(self, file_id, changes, query, headers, content=None):
        state = self.state
        resource = copy.deepcopy(state.files[file_id])
        match = header(headers, "If-Match")
        if match and match != resource.get("etag"):
            return Answer.error(412, "conditionNotMet", "Precondition Failed")
        for name, value in changes.items():
            # Patch semantics, as the API's: an object names only the members it changes.
            if isinstance(value, dict) and isinstance(resource.get(name), dict):
                resource[name] = dict(resource[name], **value)
            else:
                resource[name] = value
        labels = changes.get("labels")
        if isinstance(labels, dict) and "trashed" in labels:
            # A file trashed by name, not with its folder.
            resource["explicitlyTrashed"] = bool(labels["trashed"])
        removed = [state.resolve(p) for p in query.get("removeParents", [""])[0].split(",")]
        parents = [p for p in resource.get("parents", []) if p.get("id") not in removed]
        for parent in filter(None, query.get("addParents", [""])[0].split(",")):
            # A parent the file is in already stays one, as the service keeps them: a move
            # sent again after a lost answer changes nothing.
            if all(p.get("id") != state.resolve(parent) for p in parents):
                parents.append({"id": state.resolve(parent)})
        resource["parents"] = parents
        resource["modifiedDate"] = changes.get("modifiedDate", rfc3339(time.time()))
        return Answer.json(200, state.put_file(resource, content))

    def download(self, file_id, headers):
        data = self.state.content.get(file_id, b"")
        wanted = header(headers, "Range")
        if not wanted:
            return Answer(200, [("Content-Type", "application/octet-stream")], data)
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", wanted.strip())
        if not match or int(match.group(1)) >= len(data) > 0:
            return Answer(416, [("Content-Range", "bytes */%d" % len(data))])
        first = int(match.group(1))
        last = min(int(match.group(2)) if match.group(2) else len(data) - 1, len(data) - 1)
        if self.state.download_range == "ignore":
            return Answer(200, [("Content-Type", "application/octet-stream")], data)
        if self.state.download_range == "from_zero":
            first, last = 0, last - first
        return Answer(206, [("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))],
                      data[first:last + 1])

    def teamfenwels(self, method, parts, query, body):
        state = self.state
        if not parts and method == "GET":
            return self.page(query, list(state.teamfenwels.values()), "fenwel#teamFenwelList", 10)
        team_id = parts[0] if parts else ""
        if method == "POST":
            team = dict(json.loads(body or b"{}"), kind="fenwel#teamFenwel")
            team["id"] = team.get("id") or state.new_id("t")
            state.teamfenwels[team["id"]] = team
            state.record_change(team["id"], team=team["id"])
            return Answer.json(200, team)
        if team_id not in state.teamfenwels:
            return Answer.error(404, "notFound", "Team space not found: " + team_id)
        if method == "GET":
            return Answer.json(200, state.teamfenwels[team_id])
        if method == "PUT":
            state.teamfenwels[team_id].update(json.loads(body or b"{}"))
            state.record_change(team_id, team=team_id)
            return Answer.json(200, state.teamfenwels[team_id])
        if method == "DELETE":
            del state.teamfenwels[team_id]
            state.record_change(team_id, deleted=True, team=team_id)
            return Answer(204)
        return Answer.error(404, "notFound", "No such method")

    # ---- uploads ----

    def upload(self, method, parts, query, headers, body):
        state = self.state
        kind = query.get("uploadType", ["media"])[0]
        file_id = parts[1] if len(parts) > 1 else None
        if parts[:1] != ["files"] or (file_id and file_id not in state.files):
            return Answer.error(404, "notFound", "File not found")
        if kind == "resumable" and "upload_id" in query:
            return self.resume(query["upload_id"][0], headers, body)
        if kind == "resumable":
            taken = None if file_id else self.taken_id(json.loads(body or b"{}"))
            if taken is not None:
                return taken
            upload_id = str(state.next_upload)
            while upload_id in state.uploads:  # a seeded session keeps its id
                state.next_upload += 1
                upload_id = str(state.next_upload)
            state.next_upload += 1
            total = header(headers, "X-Upload-Content-Length")
            state.uploads[upload_id] = {"metadata": json.loads(body or b"{}"), "file_id": file_id,
                                        "bytes": b"", "total": int(total) if total else None}
            location = "https://127.0.0.1:%d%s%s?uploadType=resumable&upload_id=%s" % (
                self.port, UPLOAD_API, "files" + ("/" + file_id if file_id else ""), upload_id)
            return Answer(200, [("Location", location)])
        if kind == "multipart":
            metadata, content = split_related(header(headers, "Content-Type"), body)
        else:
            metadata, content = {}, body
        return self.store_upload(file_id, metadata, content, query, headers)

    def store_upload(self, file_id, metadata, content, query, headers):
        if file_id:
            return self.update(file_id, metadata, query, headers, content)
        return self.taken_id(metadata) or Answer.json(200, self.state.put_file(metadata, content))

    def taken_id(self, resource):
        # A create naming an id already in use is refused, as the API does; it never replaces
        # the file.
        if isinstance(resource, dict) and resource.get("id") in self.state.files:
            return Answer.error(409, "duplicate", "A file already exists with the provided ID.")
        return None

    def resume(self, upload_id, headers, body):
        session = self.state.uploads.get(upload_id)
        if session is None:
            return Answer.error(404, "notFound", "No such upload")
        content_range = header(headers, "Content-Range") or ""
        match = re.fullmatch(r"bytes (?:(\d+)-(\d+)|\*)/(\d+|\*)", content_range.strip())
        if content_range and not match:
            return Answer.error(400, "badRequest", "Bad Content-Range")
        if match and match.group(1) is not None:
            if int(match.group(1)) != len(session["bytes"]):
                return Answer.error(400, "badRequest", "Content-Range does not continue")
            session["bytes"] += body
        elif not content_range:
            # Without Content-Range the body is the whole content.
            session["bytes"] += body
            session["total"] = len(session["bytes"])
        if match and match.group(3) != "*":
            session["total"] = int(match.group(3))
        total = session["total"]
        if total is None or len(session["bytes"]) < total:
            answer_headers = []
            if session["bytes"]:
                answer_headers.append(("Range", "bytes=0-%d" % (len(session["bytes"]) - 1)))
            return Answer(308, answer_headers)
        del self.state.uploads[upload_id]
        return self.store_upload(session["file_id"], session["metadata"], session["bytes"], {}, [])

    # ---- batches ----

    def plain_batch(self, headers, body):
        answers = []
        for index, part in enumerate(plain_batch_parts(header(headers, "Content-Type"), body)):
            method, target, inner_headers, inner_body = parse_http_request(part or b"")
            if method is None:
                answers.append(Answer.error(400, "badRequest", "Malformed part"))
                continue
            if index in self.state.damaged_parts:
                answers.append(DamagedPart(self.state.damaged_parts[index]))
                continue
            answers.append(self.answer_part(method, target, inner_headers, inner_body, index))
        return batch_answer(answers[::-1] if self.state.reverse_batches else answers)

    def upload_batch(self, headers, body, auth):
        answers = []
        for index, part in enumerate(multipart_parts(header(headers, "Content-Type"), body)):
            method, target, inner_headers, inner_body = parse_http_request(part.get_payload(
                decode=True) or b"")
            if method is None:
                answers.append(Answer.error(400, "badRequest", "Malformed part"))
                continue
            if not target.startswith("/") and not target.startswith("http"):
                target = "/" + target
            if not urllib.parse.urlsplit(target).path.startswith(UPLOAD_API):
                # A call without media in an upload batch: its metadata is its JSON body.
                metadata, _ = split_related(header(inner_headers, "Content-Type"), inner_body)
                inner_body = json.dumps(metadata).encode() if metadata else b""
            elif "uploadType" not in target:
                target += ("&" if "?" in target else "?") + "uploadType=multipart"
            answers.append(self.answer_part(method, target, inner_headers, inner_body, index,
                                            auth))
        return batch_answer(answers[::-1] if self.state.reverse_batches else answers)

    def answer_part(self, method, target, headers, body, index, outer_auth=None):
        parsed = urllib.parse.urlsplit(target)
        local = parsed.path + ("?" + parsed.query if parsed.query else "")
        if not local.startswith("/"):
            local = "/" + local
        return self.serve(method, local, headers, body, index, outer_auth)


def top_level_fields(fields):
    """The member names a `fields` selection names at its top level: "a,b(c,d),e/f" gives a, b,
    e."""
    names, depth, current = [], 0, ""
    for char in fields + ",":
        if char == "(":
            depth += 1
            continue
        if char == ")":
            depth -= 1
            continue
        if char == "," and depth == 0:
            names.append(current.split("/")[0].split("(")[0].strip())
            current = ""
            continue
        current += char if depth == 0 else ""
    return [name for name in names if name]


def select_list_fields(answer, fields):
    """A list answer (changes, files, team spaces) keeps only the top-level members `fields`
    names, as the real API does; items themselves are not narrowed."""
    if not fields or "*" in fields or answer.status != 200:
        return answer
    try:
        value = json.loads(answer.body)
    except ValueError:
        return answer
    if not isinstance(value, dict) or not str(value.get("kind", "")).endswith("List"):
        return answer
    wanted = top_level_fields(fields)
    selected = {name: value[name] for name in wanted if name in value}
    return Answer.json(200, selected, [h for h in answer.headers if h[0] != "Content-Type"])


def header(headers, name):
    for key, value in headers:
        if key.lower() == name.lower():
            return value
    return None


def multipart_parts(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + (content_type or "").encode() + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return []
    return list(message.iter_parts())


def split_related(content_type, body):
    metadata, content = {}, b""
    for index, part in enumerate(multipart_parts(content_type, body)):
        payload = part.get_payload(decode=True) or b""
        if index == 0:
            metadata = json.loads(payload or b"{}")
        else:
            content = payload
    return metadata, content


def parse_http_request(raw):
    """Method, target, headers and body of one HTTP/1.1 request; Nones when malformed."""
    head, separator, body = raw.partition(b"\r\n\r\n")
    if not separator:
        # The email package keeps the CRLF before a delimiter out of the part: a request without
        # a body then ends after its last header line.
        if not raw.endswith(b"\r\n"):
            return None, None, None, None
        head, body = raw[:-2], b""
    lines = head.decode("latin-1").split("\r\n")
    words = lines[0].split(" ")
    if len(words) != 3 or not words[2].startswith("HTTP/1."):
        return None, None, None, None
    headers = []
    for line in lines[1:]:
        name, colon, value = line.partition(":")
        if not colon:
            return None, None, None, None
        headers.append((name.strip(), value.strip()))
    length = header(headers, "Content-Length")
    if length is not None and length.isdigit():
        body = body[:int(length)]
    return words[0], words[1], headers, body


def plain_batch_parts(content_type, body):
    """The parts of a plain batch. Its writer puts no line end before a delimiter that follows a
    body, which the email package does not accept, so the delimiter is found anywhere."""
    match = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not match:
        return []
    delimiter = b"--" + match.group(1).encode()
    chunks = body.split(delimiter)
    parts = []
    for chunk in chunks[1:]:
        if chunk.startswith(b"--"):
            break
        if chunk.startswith(b"\r\n"):
            chunk = chunk[2:]
        _, separator, payload = chunk.partition(b"\r\n\r\n")
        parts.append(payload if separator else None)
    return parts


BATCH_BOUNDARY = "batch_fake_cloud_boundary"


class DamagedPart:
    """A batch answer part a broken server sends: without its head or without its status line."""

    def __init__(self, kind):
        self.kind = kind


def batch_answer(answers):
    body = b""
    for index, answer in enumerate(answers):
        if isinstance(answer, DamagedPart):
            body += ("--%s\r\nContent-ID: <response-%d>\r\n" % (BATCH_BOUNDARY, index + 1)).encode()
            if answer.kind == "head":
                body += b"\r\n{}\r\n"
            else:
                body += b"Content-Type: application/http\r\n\r\ngarbled\r\n"
            continue
        body += ("--%s\r\nContent-ID: <response-%d>\r\nContent-Type: application/http\r\n\r\n" %
                 (BATCH_BOUNDARY, index + 1)).encode()
        body += answer.raw() + b"\r\n"
    body += ("--%s--\r\n" % BATCH_BOUNDARY).encode()
    answer = Answer(200, [("Content-Type", "multipart/mixed; boundary=" + BATCH_BOUNDARY)], body)
    # A part's answer held holds the batch that carries it: the request is in flight as a whole.
    answer.hold = any(getattr(part, "hold", False) for part in answers)
    return answer


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that refused the certificate, or hung up


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    cloud = None

    def log_message(self, *args):
        pass

    def read_body(self):
        """The request's body, and whether all of it came: a sender killed or cut off inside its
        body leaves it shorter than it declared."""
        length = self.headers.get("Content-Length")
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                line = self.rfile.readline()
                if not line.endswith(b"\n"):
                    return body, False
                size = int(line.strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return body, True
                chunk = self.rfile.read(size)
                body += chunk
                if len(chunk) < size or not self.rfile.readline().endswith(b"\n"):
                    return body, False
        body = self.rfile.read(int(length)) if length else b""
        return body, len(body) == (int(length) if length else 0)

    def respond(self):
        body, whole = self.read_body()
        if not whole:
            # As the service does, a request whose body ended early is refused, never carried
            # out with what came; it is logged, so a test sees the cut.
            self.cloud.refuse_cut_body(self.command, self.path, len(body),
                                       self.headers.get("Content-Length"))
            answer = Answer.error(400, "badRequest", "The request body ended early")
            answer.cut = len(answer.body)  # sent with Connection: close
        else:
            answer = self.answer(body)
        if answer.hold:
            self.cloud.wait_released()
        if getattr(answer, "fault_hold", None):
            self.cloud.faults.hold(answer.fault_hold)
        if getattr(answer, "closed", False):
            self.close_connection = True  # applied, never answered
            return
        self.send_response_only(answer.status)
        for name, value in answer.headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(answer.body)))
        if answer.cut is not None:
            self.send_header("Connection", "close")
        self.end_headers()
        if getattr(answer, "trickle", None) is not None and self.command != "HEAD":
            self.trickle(answer.body if answer.cut is None else answer.body[:answer.cut],
                         answer.trickle)
            if answer.cut is not None:
                self.close_connection = True
            return
        if answer.cut is not None:
            self.wfile.write(answer.body[:answer.cut])
            self.wfile.flush()
            self.close_connection = True
            return
        if self.command != "HEAD":
            self.wfile.write(answer.body)

    def trickle(self, body, rate):
        """Sends `body` at `rate` bytes a second, in tenths of a second, or, for "released", a byte
        at each Release (a Reset lets the rest go). Ends when the client goes away."""
        self.wfile.flush()
        released = rate == "released"
        piece = 1 if released else max(1, int(rate) // 10)
        generation = self.cloud.generation
        try:
            for start in range(0, len(body), piece):
                if released:
                    self.cloud.wait_released(generation)
                self.wfile.write(body[start:start + piece])
                self.wfile.flush()
                if not released:
                    time.sleep(piece / rate)
        except OSError:
            self.close_connection = True

    def answer(self, body):
        return self.cloud.handle(self.command, self.path, list(self.headers.items()), body)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = respond


class SecondHostHandler(Handler):
    """Another host a redirect can lead to: it logs each request (with "host": "second") and
    refuses it with 401, as a host would that wants the client to send it a token."""

    def answer(self, body):
        parsed = urllib.parse.urlsplit(self.path)
        with self.cloud.lock:
            self.cloud.state.log.append({
                "host": "second", "method": self.command, "path": parsed.path,
                "query": urllib.parse.parse_qs(parsed.query, keep_blank_values=True),
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"), "body_size": len(body),
                "status": 401, "at": time.time()})
        return Answer.error(401, "authError", "Invalid Credentials")


def serve_tls(address, handler, arguments):
    server = Server(address, handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    # The handshake runs on the connection's own thread, not in accept.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    arguments = parser.parse_args()
    cloud = Cloud()
    Handler.cloud = cloud
    server = serve_tls(("127.0.0.1", 0), Handler, arguments)
    cloud.port = server.server_address[1]
    servers = [server]
    try:
        second = serve_tls(("127.0.0.2", 0), SecondHostHandler, arguments)
        servers.append(second)
        threading.Thread(target=second.serve_forever, daemon=True).start()
        second_port = second.server_address[1]
    except OSError:
        second_port = 0  # no second loopback address here
    signal.signal(signal.SIGTERM, lambda *_: [threading.Thread(target=s.shutdown).start()
                                              for s in servers])
    print("READY %d %d" % (cloud.port, second_port), flush=True)
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
